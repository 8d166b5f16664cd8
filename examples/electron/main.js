'use strict';

// The example's main process: one window, the helper's two questions served
// over IPC (lib/orvane.js), and every run still going abandoned on quit.
const path = require('node:path');
const { app, BrowserWindow, ipcMain } = require('electron');

const { serveOrvane } = require('./lib/orvane.js');

function openWindow() {
  const window = new BrowserWindow({
    width: 640,
    height: 480,
    webPreferences: {
      preload: path.join(__dirname, 'preload.js'),
      contextIsolation: true,
      sandbox: true,
      nodeIntegration: false,
    },
  });
  return window.loadFile(path.join(__dirname, 'renderer', 'index.html'));
}

app.whenReady().then(async () => {
  const orvane = serveOrvane({ app, ipcMain, log: console });
  // The last moment the application is sure to get: a run killed here
  // leaves no helper waiting out its wait with nobody to read the answer.
  app.on('will-quit', () => orvane.abandonAll());
  await openWindow();
});

app.on('window-all-closed', () => app.quit());
