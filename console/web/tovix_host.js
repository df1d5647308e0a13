// The machine beneath a program run in the page (and under node in the
// tests): the keyboard buffer, waits measured against the clock, and the
// directory of files kept in a Storage (localStorage) or in memory.
(function (exports) {
  'use strict';

  var now = function () { return performance.now(); };
  // Milliseconds of the program's own work between two waits that still
  // count as one following the other at once.
  var kFollowsAtOnce = 20;

  // Files in a Storage, one entry each; an entry is written in one step,
  // so each one always holds a whole file. Without a Storage (or when the
  // browser refuses one) the files last only as long as the page.
  function makeStore(storage, prefix) {
    var memory = new Map();
    prefix = prefix || 'tovix.files/';
    function decode(text) {
      var entry = JSON.parse(text);
      return { data: Uint8Array.from(entry.d, function (c) { return c.charCodeAt(0); }),
               modified: entry.m, permissions: entry.p };
    }
    function encode(data, modified, permissions) {
      var text = '';
      for (var i = 0; i < data.length; i += 4096) text += String.fromCharCode.apply(null, data.subarray(i, i + 4096));
      return JSON.stringify({ m: modified, p: permissions, d: text });
    }
    return {
      persistent: !!storage,
      load: function () {
        var files = [];
        if (storage) {
          for (var i = 0; i < storage.length; ++i) {
            var key = storage.key(i);
            if (key.indexOf(prefix) !== 0) continue;
            var file = decode(storage.getItem(key));
            file.name = key.slice(prefix.length);
            files.push(file);
          }
        } else {
          memory.forEach(function (file, name) { files.push(Object.assign({ name: name }, file)); });
        }
        return files;
      },
      get: function (name) {
        if (!storage) return memory.get(name) || null;
        var text = storage.getItem(prefix + name);
        return text === null ? null : decode(text);
      },
      // 0 when it is stored, 1 when the storage has no room for it.
      put: function (name, data, modified, permissions) {
        if (!storage) {
          memory.set(name, { data: data, modified: modified, permissions: permissions });
          return 0;
        }
        try {
          storage.setItem(prefix + name, encode(data, modified, permissions));
          return 0;
        } catch (e) {
          return 1;
        }
      },
      remove: function (name) {
        if (storage) storage.removeItem(prefix + name); else memory.delete(name);
      },
    };
  }

  // A run's machine: `screen(cells, cursor)` is given a copy of each frame,
  // `ended(status, byBreak)` the end.
  function makeMachine(options) {
    var keys = [];
    var waiter = null;
    var lastDue = null;  // when the last wait was due, until a key is waited for
    var machine = {
      store: options.store,
      checking: true,
      frames: 0,
      present: function (cells, cursor) {
        machine.frames++;
        options.screen(cells.slice(), cursor);
      },
      waiting: false,  // for a key, with none in the buffer
      press: function (code) {
        keys.push(code);
        machine.waiting = false;
        if (waiter) { var wake = waiter; waiter = null; wake(); }
      },
      keyWaiting: function () { return keys.length ? keys[0] : 0; },
      takeKey: function () { return keys.length ? keys.shift() : 0; },
      whenKey: function (wake) {
        waiter = wake;
        lastDue = null;
        machine.waiting = true;
        if (options.waiting) options.waiting();
      },
      // Timers fire late by a few milliseconds: the wait ends by the clock,
      // each timer set for what is left, and a wait that follows another
      // at once (a countdown) counts from where that one was due, so that
      // the lateness does not add up.
      wait: function (milliseconds, wake) {
        var start = now();
        if (lastDue !== null && start - lastDue < kFollowsAtOnce) start = lastDue;
        var due = start + milliseconds;
        (function tick() {
          var left = due - now();
          if (left > 0) { setTimeout(tick, left); return; }
          lastDue = due;
          wake();
        })();
      },
      bell: function () { if (options.bell) options.bell(); },
      breakChecking: function (on) { machine.checking = on; },
      ended: function (status, byBreak) { options.ended(status, byBreak); },
    };
    return machine;
  }

  // A program's module made for one run; `compiled` is its compiled wasm.
  // `ready(module)` comes before the program's first step.
  function startProgram(factory, compiled, machine, ready) {
    return factory({
      tovixHost: machine,
      onRuntimeInitialized: function () { if (ready) ready(this); },
      // A program that fails inside (out of memory) ends all the same.
      onAbort: function () { machine.ended(-1, false); },
      instantiateWasm: function (imports, receive) {
        WebAssembly.instantiate(compiled, imports).then(function (instance) { receive(instance, compiled); });
        return {};
      },
      print: function () {},
      printErr: function () {},
    });
  }

  exports.makeStore = makeStore;
  exports.makeMachine = makeMachine;
  exports.startProgram = startProgram;
})(typeof module !== 'undefined' ? module.exports : (window.TovixHost = {}));
