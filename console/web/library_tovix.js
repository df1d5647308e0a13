// The program's calls on the page: each goes to Module.tovixHost, the page's
// own machine (tovix_host.js), or a test's. The two waits sleep the program
// through Asyncify and wake it from the page's event loop.
mergeInto(LibraryManager.library, {
  tovix_present: function (cells, column, row, firstLine, lastLine) {
    Module.tovixHost.present(HEAPU8.subarray(cells, cells + 4000),
                             { column: column, row: row, firstLine: firstLine, lastLine: lastLine });
  },
  tovix_key_waiting: function () { return Module.tovixHost.keyWaiting(); },
  tovix_take_key__deps: ['$Asyncify'],
  tovix_take_key: function () {
    var host = Module.tovixHost;
    if (host.keyWaiting()) return host.takeKey();
    return Asyncify.handleSleep(function (wakeUp) {
      host.whenKey(function () { wakeUp(host.takeKey()); });
    });
  },
  tovix_wait__deps: ['$Asyncify'],
  tovix_wait: function (milliseconds) {
    return Asyncify.handleSleep(function (wakeUp) { Module.tovixHost.wait(milliseconds, wakeUp); });
  },
  tovix_bell: function () { Module.tovixHost.bell(); },
  tovix_break_checking: function (on) { Module.tovixHost.breakChecking(on !== 0); },
  tovix_ended: function (status, byBreak) { Module.tovixHost.ended(status, byBreak !== 0); },
  tovix_store_load: function () {
    // The files as one block the program parses: a count, then for each
    // file its name, its bytes, the time it was changed and its permissions,
    // each length and number a little-endian 32-bit word.
    var files = Module.tovixHost.store.load();
    var size = 4;
    files.forEach(function (f) { size += 16 + f.name.length + f.data.length; });
    var at = _malloc(size);
    var view = new DataView(HEAPU8.buffer, at, size);
    var offset = 0;
    function word(n) { view.setUint32(offset, n >>> 0, true); offset += 4; }
    function bytes(b) { HEAPU8.set(b, at + offset); offset += b.length; }
    word(files.length);
    files.forEach(function (f) {
      word(f.name.length); bytes(Uint8Array.from(f.name, function (c) { return c.charCodeAt(0) & 0xFF; }));
      word(f.data.length); bytes(f.data);
      word(f.modified); word(f.permissions);
    });
    return at;
  },
  tovix_store_put: function (name, nameLength, data, length, modified, permissions) {
    return Module.tovixHost.store.put(String.fromCharCode.apply(null, HEAPU8.subarray(name, name + nameLength)),
                                      HEAPU8.slice(data, data + length), modified, permissions);
  },
  tovix_store_remove: function (name, nameLength) {
    Module.tovixHost.store.remove(String.fromCharCode.apply(null, HEAPU8.subarray(name, name + nameLength)));
  },
});
