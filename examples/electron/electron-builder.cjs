// electron-builder's configuration, which it reads from the project's
// folder where package.json has no "build" key. Read at electron-builder
// 26.18.1 (app-builder-lib); docs/shipping-linux.md and
// docs/shipping-macos.md say what each key does and where its source is.
const sandboxed = false; // true: the application runs in the App Sandbox
                         // (and the helper was signed with sign.sh --sandboxed)

/** @type {import('app-builder-lib').Configuration} */
module.exports = {
  appId: 'net.example.OrvaneExample',
  // Everything but the helper's folder (it goes beside the executable, not
  // into app.asar), the vendored client tarball (npm installed it into
  // node_modules) and the other packager's files.
  files: ['**/*', '!helper${/*}', '!vendor${/*}', '!test${/*}', '!out${/*}', '!forge.config.js', '!electron-builder.cjs'],
  linux: {
    executableName: 'orvane-example',
    // The .desktop file named after desktopName, which is the helper's
    // ORVANE_BUNDLE_ID; 26 names it after the executable otherwise.
    syncDesktopName: true,
    extraFiles: [
      { from: 'helper/orvane-helper', to: 'orvane-helper' },
      { from: 'helper/orvane-helper-notices.txt', to: 'orvane-helper-notices.txt' },
    ],
  },
  mac: {
    hardenedRuntime: true,
    entitlements: sandboxed ? 'helper/orvane-sandboxed.entitlements' : 'helper/orvane.entitlements',
    extraFiles: [{ from: 'helper/orvane-helper', to: 'MacOS/orvane-helper' }],
    signIgnore: ['/Contents/MacOS/orvane-helper$'],
    x64ArchFiles: 'Contents/MacOS/orvane-helper',
    extendInfo: {
      NSLocationUsageDescription: 'Orvane Example uses your location to show where you are.',
    },
  },
};
