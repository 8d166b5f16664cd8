'use strict';

// What the example uses of Electron, and no more: the app's readiness,
// lifecycle events and paths, a BrowserWindow that records what it was
// given, ipcMain's handlers, and the preload's contextBridge and
// ipcRenderer, which reach those handlers as Electron's would. The test
// drives it through `fake`.
const { EventEmitter } = require('node:events');

const handlers = new Map();
const exposed = {};
const windows = [];
let markReady;
const ready = new Promise((resolve) => {
  markReady = resolve;
});

const app = Object.assign(new EventEmitter(), {
  isPackaged: false,
  appPath: process.cwd(),
  quitCalls: 0,
  getAppPath() {
    return this.appPath;
  },
  whenReady() {
    return ready;
  },
  quit() {
    this.quitCalls += 1;
  },
});

class BrowserWindow {
  constructor(options) {
    this.options = options;
    windows.push(this);
  }

  async loadFile(file) {
    this.file = file;
  }
}

const ipcMain = {
  handle(channel, listener) {
    if (handlers.has(channel)) throw new Error(`Attempted to register a second handler for '${channel}'`);
    handlers.set(channel, listener);
  },
};

// What crosses IPC is copied with the structured clone algorithm, as in
// Electron: a handler's answer that is not plain data fails here too.
async function invoke(channel, ...args) {
  const listener = handlers.get(channel);
  if (listener === undefined) throw new Error(`No handler registered for '${channel}'`);
  return structuredClone(await listener({ sender: null }, ...structuredClone(args)));
}

const ipcRenderer = { invoke };

const contextBridge = {
  exposeInMainWorld(key, api) {
    exposed[key] = api;
  },
};

const fake = {
  ready: () => markReady(),
  invoke,
  exposed,
  windows,
  handlers,
};

module.exports = { app, BrowserWindow, ipcMain, ipcRenderer, contextBridge, fake };
