// The reverb as JavaScript sees it: spindrift.wasm (the module and our engine
// in one standalone wasm module), players that run 64-frame blocks through
// it, the offline render, and the WAV file the render tool writes. Shared by
// the page (app.js), its AudioWorklet (worklet.js) and the tests under node.

export const SAMPLE_RATE = 48000;
export const BLOCK_FRAMES = 64;
// The impulse response the page shows: `spindrift ir --tail 20`, long enough
// for T30 at any Dwell.
export const IR_TAIL_SECONDS = 20;

// The module's texts are ASCII; an AudioWorklet has no TextDecoder.
function ascii(bytes) {
    let text = '';
    for (const byte of bytes) text += String.fromCharCode(byte);
    return text;
}

// The four system calls the C library of a standalone wasm module may make.
// Its output to stderr goes to the console; nothing is ever read or sought.
function wasiImports(memory) {
    const kBadFile = 8;
    let pending = '';
    return {
        fd_write(fd, iovs, count, written) {
            const view = new DataView(memory().buffer);
            let bytes = 0;
            for (let i = 0; i < count; ++i) {
                const at = view.getUint32(iovs + 8 * i, true);
                const length = view.getUint32(iovs + 8 * i + 4, true);
                pending += ascii(new Uint8Array(memory().buffer, at, length));
                bytes += length;
            }
            view.setUint32(written, bytes, true);
            for (let end; (end = pending.indexOf('\n')) >= 0; pending = pending.slice(end + 1)) {
                (fd === 2 ? console.error : console.log)(pending.slice(0, end));
            }
            return 0;
        },
        fd_close() { return kBadFile; },
        fd_seek() { return kBadFile; },
        proc_exit(status) { throw new Error(`spindrift.wasm stopped (status ${status})`); },
    };
}

function importsFor(memory) {
    return { wasi_snapshot_preview1: wasiImports(memory) };
}

// One instance of spindrift.wasm: its parameters, presets and signals, and
// the players made in it.
export class Engine {
    // From a compiled WebAssembly.Module: synchronously (a worklet), or
    // through Engine.create (the page, node).
    constructor(instance) {
        this.exports = instance.exports;
        this.exports._initialize();
        this.params = this.#readParams();
        this.presets = this.#readPresets();
    }

    static instantiate(module) {
        let instance = null;
        instance = new WebAssembly.Instance(module, importsFor(() => instance.exports.memory));
        return new Engine(instance);
    }

    static async create(module) {
        let instance = null;
        instance = await WebAssembly.instantiate(module, importsFor(() => instance.exports.memory));
        return new Engine(instance);
    }

    text(pointer) {
        const bytes = new Uint8Array(this.exports.memory.buffer, pointer);
        return ascii(bytes.subarray(0, bytes.indexOf(0)));
    }

    // One entry per descriptor: name, maxValue, defaultValue and, for a
    // parameter with a text routine, the label of every value.
    #readParams() {
        const x = this.exports;
        const params = [];
        for (let i = 0; i < x.sd_param_count(); ++i) {
            const max = x.sd_param_max(i);
            const labels = [];
            if (x.sd_param_has_text(i)) {
                for (let v = 0; v <= max; ++v) labels.push(this.text(x.sd_param_text(i, v)));
            }
            params.push({ index: i, name: this.text(x.sd_param_name(i)), max,
                          defaultValue: x.sd_param_default(i), labels });
        }
        return params;
    }

    #readPresets() {
        const x = this.exports;
        const presets = [];
        for (let n = 0; n < x.sd_preset_count(); ++n) {
            const values = {};
            for (const p of this.params) {
                const v = x.sd_preset_value(n, p.index);
                if (v >= 0) values[p.index] = v;
            }
            presets.push({ name: this.text(x.sd_preset_name(n)), label: this.text(x.sd_preset_label(n)),
                           comment: this.text(x.sd_preset_comment(n)), values });
        }
        return presets;
    }

    param(name) { return this.params.find((p) => p.name === name); }

    // The module's defaults, with the effect on, as the render tool starts.
    defaultValues() {
        const values = this.params.map((p) => p.defaultValue);
        values[this.param('onoff').index] = 1;
        return values;
    }

    // The render tool's built-in demo: {left, right} at 48 kHz.
    demo() {
        const x = this.exports;
        const at = x.sd_demo();
        const frames = x.sd_signal_frames();
        return deinterleave(new Float32Array(x.memory.buffer, at, 2 * frames));
    }

    // One channel of an impulse response: its energy decay curve (dB per
    // sample) and decay times (seconds, or null where not read) by name.
    analyse(samples) {
        const x = this.exports;
        new Float32Array(x.memory.buffer, x.sd_analysis_input(samples.length), samples.length).set(samples);
        x.sd_analyse(SAMPLE_RATE);
        const curveDb = new Float64Array(x.memory.buffer, x.sd_decay_curve(), samples.length).slice();
        const times = {};
        for (let n = 0; n < x.sd_decay_range_count(); ++n) {
            const s = x.sd_decay_seconds(n);
            times[this.text(x.sd_decay_range_name(n))] = s >= 0 ? s : null;
        }
        return { curveDb, times };
    }
}

// One engine instance of the module, started with a value per descriptor.
export class Player {
    constructor(engine, values, { fader = 1, settled = true } = {}) {
        this.x = engine.exports;
        this.handle = this.x.sd_player_new(fader);
        if (this.handle === 0) throw new Error('no room for another player in the wasm memory');
        new Int32Array(this.x.memory.buffer, this.x.sd_values(), values.length).set(values);
        this.settled = this.x.sd_player_start(this.handle, settled ? 1 : 0) === 1;
    }

    setParam(index, value) { this.x.sd_player_set_param(this.handle, index, value); }
    value(index) { return this.x.sd_player_param(this.handle, index); }
    setFader(fader) { this.x.sd_player_set_fader(this.handle, fader); }

    // The block buffer in the wasm memory, planar: left 0..63, right 64..127.
    // The memory never grows, so the view stays valid.
    get blockPointer() { return this.x.sd_player_block(this.handle); }
    get block() {
        this.blockView ??= new Float32Array(this.x.memory.buffer, this.blockPointer, 2 * BLOCK_FRAMES);
        return this.blockView;
    }

    // The block buffer through the reverb, in place.
    processBlock() { this.x.sd_player_process(this.handle); }

    // 64 frames of left and right from `offset`, through the reverb, in place.
    process(left, right, offset = 0) {
        const block = this.block;
        block.set(left.subarray(offset, offset + BLOCK_FRAMES), 0);
        block.set(right.subarray(offset, offset + BLOCK_FRAMES), BLOCK_FRAMES);
        this.processBlock();
        left.set(block.subarray(0, BLOCK_FRAMES), offset);
        right.set(block.subarray(BLOCK_FRAMES), offset);
    }

    delete() {
        this.x.sd_player_delete(this.handle);
        this.handle = 0;
    }
}

export function deinterleave(stereo) {
    const frames = stereo.length / 2;
    const left = new Float32Array(frames), right = new Float32Array(frames);
    for (let f = 0; f < frames; ++f) {
        left[f] = stereo[2 * f];
        right[f] = stereo[2 * f + 1];
    }
    return { left, right };
}

// The first sample that is not finite, or null: the render tool refuses such
// input, and so does the page.
export function firstNonFinite(channels) {
    for (let c = 0; c < channels.length; ++c) {
        const i = channels[c].findIndex((v) => !Number.isFinite(v));
        if (i >= 0) return { channel: c, frame: i };
    }
    return null;
}

// What `spindrift render` writes for 48 kHz input: the input's frames and
// then the tail, each block of 64 frames through one player that started
// settled with `values` and the fader. The tail runs `tailSeconds` or, when
// that is null, as the render tool's default does: until the output has
// died away (render/tail_gate.h), at most sd_tail_max_seconds().
// progress(done, total) is called now and then, total being null while the
// tail's length is not known; it may return a promise (the page lets the
// browser breathe).
export async function renderOffline(engine, left, right, values,
                                    { fader = 1, tailSeconds = null, progress } = {}) {
    const x = engine.exports;
    const inputFrames = left.length;
    const tailLimit = Math.round((tailSeconds ?? x.sd_tail_max_seconds()) * SAMPLE_RATE);
    const capacity = Math.ceil((inputFrames + tailLimit + 1) / BLOCK_FRAMES) * BLOCK_FRAMES;
    const outLeft = new Float32Array(capacity), outRight = new Float32Array(capacity);
    outLeft.set(left);
    outRight.set(right);
    const player = new Player(engine, values, { fader });
    const gate = tailSeconds === null ? x.sd_gate_new() : 0;
    let written = 0, bounded = false;
    try {
        for (let at = 0; ; at += BLOCK_FRAMES) {
            player.process(outLeft, outRight, at);
            const input = Math.min(BLOCK_FRAMES, Math.max(0, inputFrames - at));
            written = at + input;
            if (input < BLOCK_FRAMES) {
                let keep = Math.min(BLOCK_FRAMES - input, tailLimit - (written - inputFrames));
                if (gate) keep = x.sd_gate_take(gate, player.blockPointer, input, keep);
                written += keep;
                const atLimit = written - inputFrames === tailLimit;
                if (atLimit || (gate && x.sd_gate_closed(gate))) {
                    bounded = atLimit && gate !== 0 && !x.sd_gate_closed(gate);
                    break;
                }
            }
            if (progress && at % (512 * BLOCK_FRAMES) === 0 && at > 0) {
                await progress(at, tailSeconds === null && at >= inputFrames ? null : inputFrames + tailLimit);
            }
        }
    } finally {
        if (gate) x.sd_gate_delete(gate);
        player.delete();
    }
    return { left: outLeft.subarray(0, written), right: outRight.subarray(0, written),
             tailFrames: written - inputFrames, bounded };
}

// The settings' impulse response as `spindrift ir` renders it (one frame of
// full scale, then 20 s), and the decay of each channel after the impulse.
export async function impulseResponse(engine, values, { fader = 1 } = {}) {
    const impulse = new Float32Array([1]);
    const ir = await renderOffline(engine, impulse, impulse, values, { fader, tailSeconds: IR_TAIL_SECONDS });
    const after = (samples) => samples.subarray(impulse.length);
    return { ir, left: engine.analyse(after(ir.left)), right: engine.analyse(after(ir.right)) };
}

// A stereo 32-bit float WAV, laid out byte for byte as the render tool's:
// RIFF, fmt (IEEE float, with its cbSize of 0), fact, a PAD chunk that keeps
// the samples 8-byte aligned at offset 88, data.
export function encodeWav(left, right, rate = SAMPLE_RATE) {
    const frames = left.length;
    const dataBytes = frames * 8;
    const header = 88;
    const buffer = new ArrayBuffer(header + dataBytes);
    const v = new DataView(buffer);
    const tag = (at, text) => { for (let i = 0; i < 4; ++i) v.setUint8(at + i, text.charCodeAt(i)); };
    tag(0, 'RIFF'); v.setUint32(4, header - 8 + dataBytes, true); tag(8, 'WAVE');
    tag(12, 'fmt '); v.setUint32(16, 18, true);
    v.setUint16(20, 3, true);  // IEEE float
    v.setUint16(22, 2, true);
    v.setUint32(24, rate, true);
    v.setUint32(28, rate * 8, true);
    v.setUint16(32, 8, true);
    v.setUint16(34, 32, true);
    v.setUint16(36, 0, true);  // no extension
    tag(38, 'fact'); v.setUint32(42, 4, true); v.setUint32(46, frames, true);
    tag(50, 'PAD '); v.setUint32(54, 22, true);
    tag(80, 'data'); v.setUint32(84, dataBytes, true);
    for (let f = 0; f < frames; ++f) {
        v.setFloat32(header + 8 * f, left[f], true);
        v.setFloat32(header + 8 * f + 4, right[f], true);
    }
    return buffer;
}
