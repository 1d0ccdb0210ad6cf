// The AudioWorklet's share of real time in headless Chromium: seconds of
// noise rendered by an OfflineAudioContext through the reverb's worklet
// node and, for comparison, straight through; the difference is the
// worklet's work. Prints the least of a few rounds (a shared machine only
// ever adds time).
//
//   node bench/worklet_share.mjs [SECONDS] [ROUNDS]
import { join } from 'node:path';

import { launchBrowser, scratch, serve } from '../tests/web/harness.mjs';

const seconds = Number(process.argv[2] ?? 30);
const rounds = Number(process.argv[3] ?? 5);
const work = scratch();
const server = await serve();
const browser = await launchBrowser(join(work.dir, 'profile'));
try {
    const page = await browser.newPage();
    await page.goto(server.url);
    await page.waitForSelector('body[data-ready="true"]', { timeout: 60000 });
    const times = await page.evaluate(async (seconds, rounds) => {
        const { reverbNode } = await import('./live.js');
        const { Engine } = await import('./reverb.js');
        const wasm = await WebAssembly.compileStreaming(fetch('spindrift.wasm'));
        const values = (await Engine.create(wasm)).defaultValues();
        const frames = seconds * 48000;
        const noise = new AudioBuffer({ length: frames, numberOfChannels: 2, sampleRate: 48000 });
        for (let c = 0; c < 2; ++c) {
            const samples = noise.getChannelData(c);
            for (let f = 0; f < frames; ++f) samples[f] = Math.random() - 0.5;
        }
        const renderTime = async (withReverb) => {
            const context = new OfflineAudioContext(2, frames, 48000);
            const source = new AudioBufferSourceNode(context, { buffer: noise });
            if (withReverb) {
                const reverb = await reverbNode(context, wasm, values, 1);
                source.connect(reverb.node).connect(context.destination);
            } else {
                source.connect(context.destination);
            }
            source.start();
            const start = performance.now();
            await context.startRendering();
            return (performance.now() - start) / 1000;
        };
        let plain = Infinity, reverb = Infinity;
        for (let r = 0; r < rounds; ++r) {
            plain = Math.min(plain, await renderTime(false));
            reverb = Math.min(reverb, await renderTime(true));
        }
        return { plain, reverb };
    }, seconds, rounds);
    const worklet = times.reverb - times.plain;
    const blocks = (seconds * 48000) / 64;
    console.log(`worklet in Chromium: ${seconds} s of audio, least of ${rounds} rounds: ` +
                `${(worklet / blocks * 1e6).toFixed(1)} µs per block, ` +
                `${(100 * worklet / seconds).toFixed(2)}% of real time on one core ` +
                `(graph without the reverb ${(1000 * times.plain).toFixed(0)} ms, with ${(1000 * times.reverb).toFixed(0)} ms)`);
} finally {
    await browser.close();
    await server.stop();
    work.remove();
}
