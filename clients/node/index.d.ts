// Declarations of the ES module entry (index.js): the same objects, and so the
// same declarations, as the CommonJS entry, and that entry's object as the
// default export.
import * as client from './index.cjs';

export * from './index.cjs';
export default client;
