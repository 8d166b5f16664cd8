// The ES module entry of the client's testing double: the very objects of
// testing.cjs.
import testing from './testing.cjs';

export const { fakeHelper } = testing;
