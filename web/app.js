// The page: a sound (a dropped or opened file, or the built-in demo), live
// playback through the reverb, the controls, the offline render with its
// WAV download, and the pictures.
import { decayText, drawImpulseResponse, drawLevels } from './pictures.js';
import { reverbNode } from './live.js';
import { Engine, SAMPLE_RATE, encodeWav, firstNonFinite, impulseResponse,
         renderOffline } from './reverb.js';

const $ = (id) => document.getElementById(id);

// How each descriptor is shown; the entry record is no control.
const TITLES = { onoff: 'On/Off', mode: 'Mode', dwell: 'Dwell', gain: 'Gain', wetmix: 'WetMix',
                 mono: 'Mono', trail: 'Trail' };
// The host's output fader, as the render tool's --fader.
const FADER = { min: 0, max: 2, step: 0.01, defaultValue: 1 };

const state = {
    wasm: null,       // the compiled spindrift.wasm, for the worklet too
    engine: null,     // its instance in this page: offline render, IR, demo
    values: [],       // one per descriptor
    fader: FADER.defaultValue,
    sound: null,      // { name, left, right, exact }
    context: null,    // the AudioContext, made on the first Play
    live: null,       // { source, reverb, stopAt }
    rendered: null,   // { left, right } of the last render of this sound and these settings
    irTimer: 0,
};

function say(text) { $('status').textContent = text; }
function fail(text) {
    $('error').textContent = text;
    $('error').hidden = false;
}
function clearError() { $('error').hidden = true; }

// --- controls

function onOffLabels() {
    return state.engine.params.find((p) => p.max === 1 && p.labels.length === 2)?.labels ?? ['Off', 'On'];
}

function valueText(param, value) {
    if (param.labels.length > 0) return param.labels[value];
    if (param.max === 1) return onOffLabels()[value];
    return String(value);
}

function buildControls() {
    const box = $('controls');
    for (const param of state.engine.params) {
        const title = TITLES[param.name];
        if (!title) continue;
        const id = `param-${param.name}`;
        const label = Object.assign(document.createElement('label'), { htmlFor: id, textContent: title });
        let input;
        if (param.max === 1) {
            input = Object.assign(document.createElement('input'), { type: 'checkbox' });
        } else if (param.labels.length > 0) {
            input = document.createElement('select');
            param.labels.forEach((text, value) => input.append(new Option(text, String(value))));
        } else {
            input = Object.assign(document.createElement('input'), { type: 'range', min: 0, max: param.max, step: 1 });
        }
        input.id = id;
        input.dataset.param = String(param.index);
        const output = Object.assign(document.createElement('output'), { htmlFor: id });
        output.id = `${id}-value`;
        input.setAttribute('aria-describedby', output.id);
        input.addEventListener(input.type === 'range' ? 'input' : 'change', () => {
            const value = input.type === 'checkbox' ? Number(input.checked) : Number(input.value);
            setValue(param.index, value);
            $('preset').value = '';
            $('preset-comment').textContent = '';
        });
        box.append(label, input, output);
    }
    const id = 'param-fader';
    const label = Object.assign(document.createElement('label'), { htmlFor: id, textContent: 'Level' });
    const input = Object.assign(document.createElement('input'),
                                { id, type: 'range', min: FADER.min, max: FADER.max, step: FADER.step,
                                  value: FADER.defaultValue });
    const output = Object.assign(document.createElement('output'), { id: `${id}-value`, htmlFor: id });
    input.setAttribute('aria-describedby', output.id);
    input.addEventListener('input', () => setFader(Number(input.value)));
    box.append(label, input, output);

    for (const [n, preset] of state.engine.presets.entries()) $('preset').append(new Option(preset.label, String(n)));
    $('preset').addEventListener('change', () => {
        const preset = state.engine.presets[Number($('preset').value)];
        $('preset-comment').textContent = preset ? preset.comment : '';
        if (!preset) return;
        for (const [index, value] of Object.entries(preset.values)) setValue(Number(index), value);
    });
}

function showValue(index) {
    const param = state.engine.params[index];
    const input = $(`param-${param.name}`);
    if (!input) return;
    const value = state.values[index];
    if (input.type === 'checkbox') input.checked = value === 1;
    else input.value = String(value);
    $(`param-${param.name}-value`).textContent = valueText(param, value);
}

function showFader() {
    const dB = state.fader > 0 ? `${(20 * Math.log10(state.fader)).toFixed(1)} dB` : '-inf dB';
    $('param-fader-value').textContent = `${state.fader.toFixed(2)} (${dB})`;
}

function setValue(index, value) {
    if (state.values[index] === value) return;
    state.values[index] = value;
    showValue(index);
    state.live?.reverb.setParam(index, value);
    settingsChanged();
}

function setFader(value) {
    state.fader = value;
    showFader();
    state.live?.reverb.setFader(value);
    settingsChanged();
}

function settingsChanged() {
    forgetRender();
    clearTimeout(state.irTimer);
    state.irTimer = setTimeout(drawIr, 250);
}

// --- the sound

function forgetRender() {
    state.rendered = null;
    const link = $('download');
    if (link.href) URL.revokeObjectURL(link.href);
    link.removeAttribute('href');
    link.hidden = true;
    if (state.sound) drawLevels($('levels'), SAMPLE_RATE, [state.sound.left, state.sound.right], null);
}

// Whether the file's samples reach the reverb as they are: a WAV of 32-bit
// floats at 48 kHz. Anything else goes through the browser's conversion.
function exactInput(bytes) {
    const v = new DataView(bytes);
    const tag = (at) => String.fromCharCode(...new Uint8Array(bytes, at, 4));
    if (bytes.byteLength < 12 || tag(0) !== 'RIFF' || tag(8) !== 'WAVE') return false;
    for (let at = 12; at + 8 <= bytes.byteLength; at += 8 + v.getUint32(at + 4, true) + (v.getUint32(at + 4, true) & 1)) {
        if (tag(at) !== 'fmt ' || at + 24 > bytes.byteLength) continue;
        const format = v.getUint16(at + 8, true), rate = v.getUint32(at + 12, true), bits = v.getUint16(at + 22, true);
        const extensibleFloat = format === 0xFFFE && at + 34 <= bytes.byteLength && v.getUint16(at + 32, true) === 3;
        return (format === 3 || extensibleFloat) && rate === SAMPLE_RATE && bits === 32;
    }
    return false;
}

async function openFile(file) {
    clearError();
    say(`Decoding ${file.name}…`);
    let bytes, buffer;
    try {
        bytes = await file.arrayBuffer();
        // The decoder converts to float and resamples to the context's rate.
        buffer = await new OfflineAudioContext(2, 1, SAMPLE_RATE).decodeAudioData(bytes.slice(0));
    } catch {
        say('No sound loaded.');
        fail(`${file.name} could not be decoded by this browser: it is not an audio file the browser ` +
             'knows, or it is damaged. WAV, FLAC, MP3 and Ogg files usually work.');
        return;
    }
    if (buffer.numberOfChannels > 2) {
        fail(`${file.name} has ${buffer.numberOfChannels} channels; only mono and stereo are supported.`);
        return;
    }
    const left = buffer.getChannelData(0);
    const right = buffer.numberOfChannels > 1 ? buffer.getChannelData(1) : left;
    const bad = firstNonFinite([left, right]);
    if (bad) {
        fail(`${file.name} has a sample that is not a finite number (channel ${bad.channel + 1}, frame ${bad.frame}).`);
        return;
    }
    useSound({ name: file.name.replace(/\.[^.]*$/, ''), left, right, exact: exactInput(bytes) });
}

function useSound(sound) {
    stop();
    state.sound = sound;
    const seconds = (sound.left.length / SAMPLE_RATE).toFixed(2);
    say(`${sound.name}: ${seconds} s. ` + (sound.exact
        ? 'A 48 kHz 32-bit float WAV: the render is bit for bit what `spindrift render` writes for it.'
        : 'Decoded by the browser at 48 kHz: its own conversion to float and resampling come first, ' +
          'so the render matches the render tool\'s of the 48 kHz float file the browser made, not of this file.'));
    $('play').disabled = false;
    $('render').disabled = false;
    forgetRender();
}

// --- live playback

async function play() {
    if (state.live) { stop(); return; }
    clearError();
    $('play').disabled = true;
    try {
        await startPlaying();
    } finally {
        $('play').disabled = false;
    }
}

async function startPlaying() {
    const { sound } = state;
    state.context ??= new AudioContext({ sampleRate: SAMPLE_RATE, latencyHint: 'playback' });
    const context = state.context;
    await context.resume();
    const buffer = new AudioBuffer({ length: sound.left.length, numberOfChannels: 2, sampleRate: SAMPLE_RATE });
    buffer.copyToChannel(sound.left, 0);
    buffer.copyToChannel(sound.right, 1);
    const source = new AudioBufferSourceNode(context, { buffer });
    const reverb = await reverbNode(context, state.wasm, [...state.values], state.fader);
    await reverb.ready;
    source.connect(reverb.node).connect(context.destination);
    const live = { source, reverb, stopAt: 0 };
    state.live = live;
    // After the sound, the tail rings on until it has died away, as in the
    // render, and at most as long as the render's may.
    reverb.onDiedAway = () => { if (state.live === live) stop(); };
    source.onended = () => {
        reverb.inputEnded();
        const limit = 1000 * state.engine.exports.sd_tail_max_seconds();
        live.stopAt = setTimeout(() => { if (state.live === live) stop(); }, limit);
    };
    source.start();
    $('play').textContent = 'Stop';
}

function stop() {
    const live = state.live;
    if (!live) return;
    state.live = null;
    clearTimeout(live.stopAt);
    live.source.onended = null;
    live.source.stop();
    live.source.disconnect();
    live.reverb.node.disconnect();
    live.reverb.node.port.close();
    $('play').textContent = 'Play';
}

// --- offline render and pictures

async function render() {
    const { sound } = state;
    $('render').disabled = true;
    const bar = $('progress');
    bar.hidden = false;
    try {
        say(`Rendering ${sound.name}…`);
        const out = await renderOffline(state.engine, sound.left, sound.right, [...state.values], {
            fader: state.fader,
            progress: (done, total) => {
                if (total === null) bar.removeAttribute('value'); else bar.value = done / total;
                return new Promise((resume) => setTimeout(resume));
            },
        });
        if (state.sound !== sound) return;
        state.rendered = out;
        const link = $('download');
        link.href = URL.createObjectURL(new Blob([encodeWav(out.left, out.right)], { type: 'audio/wav' }));
        link.download = `${sound.name}-spindrift.wav`;
        link.hidden = false;
        drawLevels($('levels'), SAMPLE_RATE, [sound.left, sound.right], [out.left, out.right]);
        const tail = (out.tailFrames / SAMPLE_RATE).toFixed(2);
        say(`Rendered ${sound.name}: ${(out.left.length / SAMPLE_RATE).toFixed(2)} s, the sound and ${tail} s of tail ` +
            (out.bounded ? '(cut there: it had not died away).' : '(until it had died away below -100 dBFS).'));
    } finally {
        bar.hidden = true;
        $('render').disabled = false;
    }
}

async function drawIr() {
    const values = [...state.values], fader = state.fader;
    const response = await impulseResponse(state.engine, values, { fader });
    if (values.some((v, i) => v !== state.values[i]) || fader !== state.fader) return;  // changed meanwhile
    drawImpulseResponse($('ir'), SAMPLE_RATE, response);
    $('decay').textContent = `left: ${decayText(response.left.times)}; right: ${decayText(response.right.times)}`;
}

// --- start

function watchDrops() {
    const zone = $('drop');
    const over = (on) => (event) => { event.preventDefault(); zone.classList.toggle('over', on); };
    zone.addEventListener('dragenter', over(true));
    zone.addEventListener('dragover', over(true));
    zone.addEventListener('dragleave', over(false));
    zone.addEventListener('drop', (event) => {
        over(false)(event);
        const file = event.dataTransfer.files[0];
        if (file) openFile(file);
    });
    // A file dropped beside the zone is not opened by the browser instead.
    window.addEventListener('dragover', (event) => event.preventDefault());
    window.addEventListener('drop', (event) => event.preventDefault());
}

async function loadWasm() {
    const url = new URL('spindrift.wasm', import.meta.url);
    try {
        return await WebAssembly.compileStreaming(fetch(url));
    } catch {
        // A server that does not call it application/wasm.
        const response = await fetch(url);
        if (!response.ok) throw new Error(`spindrift.wasm: ${response.status} ${response.statusText}`);
        return WebAssembly.compile(await response.arrayBuffer());
    }
}

async function start() {
    state.wasm = await loadWasm();
    state.engine = await Engine.create(state.wasm);
    state.values = state.engine.defaultValues();
    buildControls();
    state.engine.params.forEach((p) => showValue(p.index));
    showFader();
    watchDrops();
    $('file').addEventListener('change', () => { if ($('file').files[0]) openFile($('file').files[0]); });
    $('demo').addEventListener('click', () => {
        clearError();
        const demo = state.engine.demo();
        useSound({ name: 'demo', ...demo, exact: true });
    });
    $('play').addEventListener('click', () => play().catch((e) => fail(`Playback failed: ${e.message}`)));
    $('render').addEventListener('click', () => render().catch((e) => fail(`The render failed: ${e.message}`)));
    say('Drop a file, open one, or take the built-in demo.');
    await drawIr();
    document.body.dataset.ready = 'true';
}

start().catch((e) => { say('The reverb could not be loaded.'); fail(e.message); });
