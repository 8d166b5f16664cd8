'use strict';

// The renderer's whole view of the helper: two functions that ask the main
// process, which alone starts the helper. Nothing of Node.js or of IPC
// itself reaches the page.
const { contextBridge, ipcRenderer } = require('electron');

contextBridge.exposeInMainWorld('orvane', {
  /** @param {number} [wait] seconds */
  locate: (wait) => ipcRenderer.invoke('orvane:locate', { wait }),
  permissions: () => ipcRenderer.invoke('orvane:permissions'),
});
