// The page's offline render under node (web/reverb.js with spindrift.wasm),
// without a browser: for each case the WAV it makes is identical in every
// byte to what the native `spindrift render` writes for the same 48 kHz float
// file and settings.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { Engine, encodeWav, renderOffline } from '../../web/reverb.js';
import { floatWav, runRenderTool, scratch, siteDir, testSignal } from './harness.mjs';

const engine = await Engine.create(await WebAssembly.compile(readFileSync(join(siteDir, 'spindrift.wasm'))));

// Settings as the page holds them (by parameter name) and as the tool's
// options say them.
const cases = [
    { name: 'the demo at the defaults', input: 'demo', values: {}, args: [] },
    { name: 'a preset and the fader', frames: 30000, values: { mode: 2, dwell: 88, gain: 30, wetmix: 80 },
      fader: 0.5, args: ['--preset', 'wash', '--fader', '0.5'] },
    { name: 'a mono file feeds both sides', frames: 20000, mono: true, values: { mode: 1 },
      args: ['--mode', 'critical'] },
    { name: 'switched off: the input as it is', frames: 9000, values: { onoff: 0 }, args: ['--effect', 'off'] },
    { name: 'whole blocks and no tail', frames: 64 * 300, values: { trail: 0, dwell: 100 }, tail: 0,
      args: ['--trail', 'off', '--dwell', '100', '--tail', '0'] },
    { name: 'a fixed tail', frames: 12345, values: { dwell: 20 }, tail: 1.5, args: ['--dwell', '20', '--tail', '1.5'] },
];

for (const c of cases) {
    test(c.name, async () => {
        const work = scratch();
        try {
            const values = engine.defaultValues();
            for (const [name, value] of Object.entries(c.values)) values[engine.param(name).index] = value;
            let left, right;
            const toolArgs = ['render'];
            if (c.input === 'demo') {
                ({ left, right } = engine.demo());
                toolArgs.push('--demo');
            } else {
                const signal = testSignal(c.frames);
                left = signal.left;
                right = c.mono ? signal.left : signal.right;
                const input = join(work.dir, 'in.wav');
                writeFileSync(input, floatWav(left, c.mono ? null : right));
                toolArgs.push(input);
            }
            const reference = join(work.dir, 'native.wav');
            runRenderTool([...toolArgs, reference, ...c.args]);
            const out = await renderOffline(engine, left, right, values,
                                            { fader: c.fader ?? 1, tailSeconds: c.tail ?? null });
            const page = Buffer.from(encodeWav(out.left, out.right));
            const native = readFileSync(reference);
            assert.equal(page.length, native.length, 'lengths differ');
            assert.ok(page.equals(native), 'the bytes differ');
        } finally {
            work.remove();
        }
    });
}
