// Preloaded into Node (node -r) so that the threaded WebAssembly build sees a
// machine of three processors: its thread pool then holds two workers, fewer
// than the differential tests' thread counts ask for.
'use strict';
const os = require('os');
const cpus = os.cpus();
os.cpus = () => cpus.slice(0, 3);
