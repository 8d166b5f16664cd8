// The ES module entry of the client: the very objects of the CommonJS entry
// (index.cjs), so that there is one implementation and `instanceof
// HelperError` holds whichever way an application loads the client. The
// default export is that entry's object itself, for `import client from`.
import client from './index.cjs';

export const { HelperError, getLocation, getPermissions, locateHelper } = client;
export const { readHelperIdentity, stampHelper } = client;
export default client;
