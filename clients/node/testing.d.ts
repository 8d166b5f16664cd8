// Declarations of the testing double's ES module entry (testing.js): the same
// objects as testing.cjs.
export * from './testing.cjs';
