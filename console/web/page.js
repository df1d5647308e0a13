// The page: draws the screen model of the program that runs, turns the
// browser's key events into the PC's key codes through the programs' own
// key table, and offers the runs, the file and its download.
(function () {
  'use strict';
  var Host = window.TovixHost;
  var $ = function (id) { return document.getElementById(id); };
  var screenEl = $('screen'), rowsEl = $('rows'), cursorEl = $('cursor'), statusEl = $('status');
  var runCfg = $('run-cfg'), runRead = $('run-read'), download = $('download'), open = $('open');

  // What tests and the bench read of the page.
  var page = window.TovixPage = { keyLog: [], painted: [], frames: 0, shown: null, state: 'loading', ended: null, glyphs: null };

  // The last thousand of what the page notes.
  function note(list, item) {
    list.push(item);
    if (list.length > 1000) list.shift();
  }

  // The browser's key (KeyboardEvent.code) to the PC key of that name in
  // the programs' key table.
  var keyNames = {
    Escape: 'Escape', Minus: '-', Equal: '=', Backspace: 'Backspace', Tab: 'Tab', BracketLeft: '[',
    BracketRight: ']', Enter: 'Enter', Semicolon: ';', Quote: "'", Backquote: '`', Backslash: '\\',
    IntlBackslash: '\\', Comma: ',', Period: '.', Slash: '/', Space: 'Space', Home: 'Home', ArrowUp: 'Up',
    PageUp: 'Page Up', ArrowLeft: 'Left', ArrowRight: 'Right', End: 'End', ArrowDown: 'Down',
    PageDown: 'Page Down', Insert: 'Insert', Delete: 'Delete', NumpadDivide: 'Keypad /',
    NumpadMultiply: 'Keypad *', NumpadSubtract: 'Keypad -', NumpadAdd: 'Keypad +', NumpadEnter: 'Keypad Enter',
    Pause: 'Break',
  };
  var i;
  for (i = 0; i <= 9; ++i) keyNames['Digit' + i] = String(i);
  for (i = 1; i <= 12; ++i) keyNames['F' + i] = 'F' + i;
  for (i = 65; i <= 90; ++i) keyNames['Key' + String.fromCharCode(i)] = String.fromCharCode(i);
  // The keypad without Num Lock (or with Shift) is the grey block, by the
  // key the browser names.
  var keypadWithout = {
    Home: 'Home', ArrowUp: 'Up', PageUp: 'Page Up', ArrowLeft: 'Left', ArrowRight: 'Right', End: 'End',
    ArrowDown: 'Down', PageDown: 'Page Down', Insert: 'Insert', Delete: 'Delete',
  };

  function pcKeyName(event) {
    var code = event.code;
    if (/^Numpad[0-9]$|^NumpadDecimal$/.test(code)) {
      if (/^[0-9.,]$/.test(event.key)) return 'Keypad ' + (code === 'NumpadDecimal' ? '.' : code.slice(6));
      return keypadWithout[event.key] || (code === 'Numpad5' ? 'Keypad 5 without Num Lock' : null);
    }
    return keyNames[code] || null;
  }

  // The key table and the glyphs, read once from the first program module.
  var keyModule = null, keyIndex = null, glyphHtml = null;
  function readTables(module) {
    keyModule = module;
    if (keyIndex) return;
    keyIndex = {};
    for (var k = 0, n = module._tovix_pc_key_count(); k < n; ++k) keyIndex[module.UTF8ToString(module._tovix_pc_key_name(k))] = k;
    glyphHtml = [];
    page.glyphs = [];
    for (var c = 0; c < 256; ++c) {
      var glyph = String.fromCodePoint(module._tovix_glyph(c));
      page.glyphs.push(glyph);
      glyphHtml.push(glyph === '<' ? '&lt;' : glyph === '>' ? '&gt;' : glyph === '&' ? '&amp;' : glyph);
    }
  }

  // The screen: one line of runs of a colour for each row, a row written
  // again only when it changed.
  var rowEls = [], rowHtml = [];
  for (i = 0; i < 25; ++i) {
    rowEls.push(rowsEl.appendChild(document.createElement('div')));
    rowHtml.push('');
  }
  function rowMarkup(cells, row) {
    var html = '', run = -1, at = row * 160;
    for (var column = 0; column < 80; ++column, at += 2) {
      var attr = cells[at + 1];
      if (attr !== run) {
        if (run >= 0) html += '</span>';
        html += '<span class="f' + (attr & 15) + ' b' + ((attr >> 4) & 7) + (attr & 128 ? ' k' : '') + '">';
        run = attr;
      }
      html += glyphHtml[cells[at]];
    }
    return html + '</span>';
  }
  function draw(cells, cursor) {
    for (var row = 0; row < 25; ++row) {
      var html = rowMarkup(cells, row);
      if (html !== rowHtml[row]) rowEls[row].innerHTML = rowHtml[row] = html;
    }
    placeCursor(cells, cursor);
    page.frames++;
    page.shown = { cells: cells, cursor: cursor };
    // When each frame was drawn and when painted, for the bench.
    var drawn = performance.now();
    requestAnimationFrame(function () { note(page.painted, [drawn, performance.now()]); });
    // The other program is fetched once the first screen stands, so that
    // nothing goes over the network once the page has loaded.
    if (page.frames === 1) setTimeout(function () { program('TovixCFG'); program('TovixRead'); }, 0);
  }
  // The cursor covers its scan lines of the cell: of 8 in the colour
  // adapter's shapes, of 14 in the monochrome one's; bit 5 hides it.
  function placeCursor(cells, cursor) {
    var visible = (cursor.firstLine & 0x20) === 0 && cursor.firstLine <= cursor.lastLine &&
                  cursor.column >= 1 && cursor.column <= 80 && cursor.row >= 1 && cursor.row <= 25;
    cursorEl.className = visible ? 'f' + (cells[((cursor.row - 1) * 80 + cursor.column - 1) * 2 + 1] & 15) : 'off';
    if (!visible) return;
    var lines = cursor.lastLine < 8 ? 8 : cursor.lastLine < 14 ? 14 : 16;
    cursorEl.style.left = (cursor.column - 1) + 'ch';
    cursorEl.style.top = ((cursor.row - 1) + cursor.firstLine / lines) * 1.25 + 'em';
    cursorEl.style.height = (cursor.lastLine - cursor.firstLine + 1) / lines * 1.25 + 'em';
  }

  // The screen as large as the window lets it be, in its own proportions.
  function fit() {
    var bar = $('bar').offsetHeight;
    var size = parseFloat(getComputedStyle(screenEl).fontSize);
    var perWidth = rowsEl.offsetWidth / size, perHeight = rowsEl.offsetHeight / size;
    var fits = Math.min((window.innerWidth - 16) / perWidth, (window.innerHeight - bar - 16) / perHeight);
    screenEl.style.fontSize = Math.max(6, Math.floor(fits * 4) / 4) + 'px';
  }
  window.addEventListener('resize', fit);

  // The bell: a short tone, where the browser lets the page sound one.
  var audio = null;
  function bell() {
    try {
      audio = audio || new AudioContext();
      var tone = audio.createOscillator(), gain = audio.createGain();
      tone.type = 'square';
      tone.frequency.value = 800;
      gain.gain.value = 0.05;
      tone.connect(gain).connect(audio.destination);
      tone.start();
      tone.stop(audio.currentTime + 0.12);
    } catch (e) { /* no sound here */ }
  }

  // Files: the browser's storage when it gives the page one (a browser
  // that refuses it throws at the first touch). A full one is still the
  // storage: the old file stays readable in it.
  function storage() {
    try {
      localStorage.getItem('tovix.files/');
      return localStorage;
    } catch (e) {
      return null;
    }
  }
  var files = Host.makeStore(storage());

  // The programs: each script loaded and each wasm compiled once.
  var programs = {};
  function program(name) {
    if (programs[name]) return programs[name];
    var script = window[name] ? Promise.resolve(window[name]) : new Promise(function (resolve, reject) {
      var tag = document.createElement('script');
      tag.src = name + '.js';
      tag.onload = function () { resolve(window[name]); };
      tag.onerror = reject;
      document.head.appendChild(tag);
    });
    var wasm = fetch(name + '.wasm').then(function (response) {
      return WebAssembly.compileStreaming(response.clone()).catch(function () {
        return response.arrayBuffer().then(function (bytes) { return WebAssembly.compile(bytes); });
      });
    });
    return programs[name] = Promise.all([script, wasm]);
  }

  var running = null;
  page.waiting = function () { return !!running && running.machine.waiting; };
  page.keyWaits = 0;
  page.file = function () {
    var file = files.get('tovix.cfg');
    return file && Array.from(file.data, function (b) { return (b < 16 ? '0' : '') + b.toString(16); }).join('');
  };
  function setBusy(busy) {
    runCfg.disabled = runRead.disabled = open.disabled = busy;
    download.disabled = !files.get('tovix.cfg');
  }
  function say(text) { statusEl.textContent = text; }

  function run(name, store) {
    if (running) return;
    setBusy(true);
    page.state = 'running';
    page.ended = null;
    page.keyWaits = 0;
    say(name + ' is running.');
    var machine = Host.makeMachine({ store: store || files, screen: draw, bell: bell,
      waiting: function () { page.keyWaits++; }, ended: function (status, byBreak) {
      running = null;
      page.state = 'ended';
      page.ended = { program: name, status: status, byBreak: byBreak };
      setBusy(false);
      say(byBreak ? name + ' was stopped by Ctrl-Break.'
        : status < 0 ? name + ' failed inside and has stopped.'
        : status === 0 ? name + ' has ended.' : name + ' has ended with exit status ' + status + '.');
      runCfg.focus({ preventScroll: true });
    } });
    running = { name: name, machine: machine };
    program(name).then(function (loaded) {
      Host.startProgram(loaded[0], loaded[1], machine, readTables);
    }).catch(function () {
      delete programs[name];  // tried again at the next run
      running = null;
      setBusy(false);
      say(name + ' could not be loaded.');
    });
  }

  // Every key goes to the program while one runs, the browser's own
  // shortcuts included where the browser lets the page have them.
  document.addEventListener('keydown', function (event) {
    if (!keyModule) return;
    var name = pcKeyName(event);
    var index = name === null ? undefined : keyIndex[name];
    if (index === undefined) {
      if (running && event.key === 'Alt') event.preventDefault();
      return;
    }
    var modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0);
    var code = keyModule._tovix_pc_key_press(index, modifiers);
    note(page.keyLog, { code: event.code, key: event.key, modifiers: modifiers, pc: code, at: event.timeStamp });
    if (!running) return;
    event.preventDefault();
    if (code) running.machine.press(code);
  }, true);
  document.addEventListener('keyup', function (event) { if (running) event.preventDefault(); }, true);

  function readFile(file) {
    if (!file) return;
    if (running) {
      say(running.name + ' is running: open the file once it has ended.');
      return;
    }
    file.arrayBuffer().then(function (bytes) {
      var given = Host.makeStore(null);
      given.put('tovix.cfg', new Uint8Array(bytes), Math.floor(file.lastModified / 1000), 420);
      run('TovixRead', given);
    });
  }

  runCfg.onclick = function () { run('TovixCFG'); };
  runRead.onclick = function () { run('TovixRead'); };
  open.onchange = function () { readFile(open.files[0]); open.value = ''; };
  download.onclick = function () {
    var file = files.get('tovix.cfg');
    if (!file) return;
    var link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([file.data], { type: 'application/octet-stream' }));
    link.download = 'tovix.cfg';
    link.click();
    setTimeout(function () { URL.revokeObjectURL(link.href); }, 0);
  };
  // Full screen with the keyboard locked, where the browser has it, gives
  // the program the keys the browser otherwise keeps (Ctrl-W, F11...).
  $('full').onclick = function () {
    document.documentElement.requestFullscreen().then(function () {
      if (navigator.keyboard && navigator.keyboard.lock) return navigator.keyboard.lock();
    }).catch(function () { say('The browser keeps this page out of full screen.'); });
  };
  document.addEventListener('dragover', function (event) {
    event.preventDefault();
    document.body.classList.add('dropping');
  });
  document.addEventListener('dragleave', function () { document.body.classList.remove('dropping'); });
  document.addEventListener('drop', function (event) {
    event.preventDefault();
    document.body.classList.remove('dropping');
    readFile(event.dataTransfer.files[0]);
  });

  fit();
  setBusy(false);
  if (!files.persistent) say('This browser keeps no files for this page: tovix.cfg lasts until the page is closed.');
  // The page runs TovixCFG when it opens; #TovixRead runs the viewer
  // instead, #none neither.
  if (location.hash !== '#none') run(location.hash === '#TovixRead' ? 'TovixRead' : 'TovixCFG');
})();
