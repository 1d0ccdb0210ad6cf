// The web page in headless Chromium, served by tools/web: it loads without a
// console error; a dropped 48 kHz float WAV, controls moved from the
// keyboard and the offline render give a download identical in every byte
// to `spindrift render` of the file with the same settings; the AudioWorklet
// gives the same samples; a file the browser cannot decode is refused with a
// message; and a screenshot after rendering shows the pictures (kept in the
// artefacts folder).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { artefactDir, collectErrors, floatWav, launchBrowser, runRenderTool, scratch, serve,
         testSignal, wavSamples } from './harness.mjs';

const FRAMES = 48000 + 777;  // not a whole number of blocks
let work, server, browser, page, errors;

before(async () => {
    work = scratch();
    server = await serve();
    browser = await launchBrowser(join(work.dir, 'profile'));
    page = await browser.newPage();
    errors = collectErrors(page);
    await page.goto(server.url);
    await page.waitForSelector('body[data-ready="true"]', { timeout: 60000 });
});

after(async () => {
    await browser?.close();
    await server?.stop();
    work?.remove();
});

// A file dropped on the drop zone, as a person drags it from a file manager.
async function drop(name, bytes) {
    await page.evaluate((name, base64) => {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        const transfer = new DataTransfer();
        transfer.items.add(new File([bytes], name));
        const zone = document.getElementById('drop');
        for (const type of ['dragenter', 'dragover', 'drop']) {
            zone.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
        }
    }, name, Buffer.from(bytes).toString('base64'));
}

async function text(selector) {
    return page.$eval(selector, (e) => e.textContent);
}

test('the page loads with no console error and shows every control with its label', async () => {
    assert.deepEqual(errors, []);
    const controls = await page.$$eval('#controls label', (labels) => labels.map((l) => [
        l.textContent, document.getElementById(l.htmlFor)?.tagName, document.getElementById(l.htmlFor)?.type]));
    assert.deepEqual(controls.map(([label]) => label),
                     ['On/Off', 'Mode', 'Dwell', 'Gain', 'WetMix', 'Mono', 'Trail', 'Level']);
    assert.ok(controls.every(([, tag]) => tag === 'INPUT' || tag === 'SELECT'), JSON.stringify(controls));
    const modes = await page.$$eval('#param-mode option', (o) => o.map((e) => e.textContent));
    assert.deepEqual(modes, ['Stable', 'Critical', 'Hazard']);
    assert.deepEqual(await page.$eval('#param-dwell', (e) => [e.min, e.max, e.step, e.value]), ['0', '100', '1', '75']);
    assert.equal(await page.$eval('#param-onoff', (e) => e.checked), true, 'On, as the render tool starts');
    assert.match(await text('#decay'), /EDT \d+\.\d\d s/);
});

test('a file the browser cannot decode is refused with a message', async () => {
    await drop('notes.wav', Buffer.from('these are not the samples you are looking for'));
    await page.waitForSelector('#error:not([hidden])');
    assert.match(await text('#error'), /notes\.wav could not be decoded by this browser/);
    assert.equal(await page.$eval('#render', (e) => e.disabled), true);
});

test('a dropped file, keyboard-moved controls and the render give the render tool\'s bytes', async () => {
    const { left, right } = testSignal(FRAMES);
    const input = join(work.dir, 'in.wav');
    writeFileSync(input, floatWav(left, right));
    await drop('in.wav', readFileSync(input));
    await page.waitForFunction(() => !document.getElementById('render').disabled);
    assert.equal(await page.$eval('#error', (e) => e.hidden), true);
    assert.match(await text('#status'), /bit for bit/);

    // Dwell down five steps, WetMix up to its end, Mode to Hazard, Mono on.
    await page.focus('#param-dwell');
    for (let i = 0; i < 5; ++i) await page.keyboard.press('ArrowLeft');
    await page.focus('#param-wetmix');
    await page.keyboard.press('End');
    await page.focus('#param-mode');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.focus('#param-mono');
    await page.keyboard.press('Space');
    assert.equal(await text('#param-dwell-value'), '70');
    assert.equal(await text('#param-wetmix-value'), '100');
    assert.equal(await text('#param-mode-value'), 'Hazard');
    assert.equal(await text('#param-mono-value'), 'On');

    await page.click('#render');
    await page.waitForSelector('#download:not([hidden])', { timeout: 120000 });
    const downloaded = Buffer.from(await page.$eval('#download', async (a) => {
        const bytes = new Uint8Array(await (await fetch(a.href)).arrayBuffer());
        let text = '';
        for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        return btoa(text);
    }), 'base64');
    assert.equal(await page.$eval('#download', (a) => a.download), 'in-spindrift.wav');

    const reference = join(work.dir, 'native.wav');
    runRenderTool(['render', input, reference, '--dwell', '70', '--wetmix', '100', '--mode', 'hazard', '--mono', 'on']);
    const native = readFileSync(reference);
    assert.equal(downloaded.length, native.length);
    assert.ok(downloaded.equals(native), 'the download differs from spindrift render');
    writeFileSync(join(work.dir, 'page.wav'), downloaded);
    page.rendered = wavSamples(downloaded);
});

test('the live AudioWorklet path gives the offline render\'s samples', async () => {
    assert.ok(page.rendered, 'needs the render of the test before');
    // The page's live graph, rendered by an OfflineAudioContext for as long
    // as the download runs: the same file, decoded as the page decodes it,
    // and the same settings.
    const input = readFileSync(join(work.dir, 'in.wav')).toString('base64');
    const live = await page.evaluate(async (base64, frames) => {
        const { reverbNode } = await import('./live.js');
        const { Engine } = await import('./reverb.js');
        const wasm = await WebAssembly.compileStreaming(fetch('spindrift.wasm'));
        const values = (await Engine.create(wasm)).defaultValues();
        for (const [index, value] of [[3, 70], [5, 100], [2, 2], [6, 1]]) values[index] = value;
        const context = new OfflineAudioContext(2, frames, 48000);
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        const source = new AudioBufferSourceNode(context, { buffer: await context.decodeAudioData(bytes.buffer) });
        const reverb = await reverbNode(context, wasm, values, 1);
        source.connect(reverb.node).connect(context.destination);
        source.start(0);
        const out = await context.startRendering();
        const interleaved = new Float32Array(2 * frames);
        const left = out.getChannelData(0), right = out.getChannelData(1);
        for (let f = 0; f < frames; ++f) {
            interleaved[2 * f] = left[f];
            interleaved[2 * f + 1] = right[f];
        }
        return Array.from(new Uint32Array(interleaved.buffer));
    }, input, page.rendered.length / 2);
    const offline = new Uint32Array(page.rendered.buffer, page.rendered.byteOffset, page.rendered.length);
    assert.equal(live.length, offline.length);
    const firstDifference = live.findIndex((bits, i) => bits !== offline[i]);
    assert.equal(firstDifference, -1, `sample ${firstDifference} differs`);
});

test('a screenshot after rendering shows the pictures', async () => {
    mkdirSync(artefactDir, { recursive: true });
    const path = join(artefactDir, 'web-page.png');
    const png = await page.screenshot({ path, fullPage: true });
    // Drawn in the page again: the share of pixels that differ from the
    // page's background, and how many colours there are.
    const { coloured, colours } = await page.evaluate(async (base64) => {
        const image = new Image();
        image.src = `data:image/png;base64,${base64}`;
        await image.decode();
        const canvas = Object.assign(document.createElement('canvas'), { width: image.width, height: image.height });
        const ctx = canvas.getContext('2d');
        ctx.drawImage(image, 0, 0);
        const { data } = ctx.getImageData(0, 0, image.width, image.height);
        const seen = new Set();
        let differing = 0;
        for (let i = 0; i < data.length; i += 4) {
            const rgb = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
            seen.add(rgb);
            if (rgb !== data[0] << 16 | data[1] << 8 | data[2]) ++differing;
        }
        return { coloured: differing / (data.length / 4), colours: seen.size };
    }, Buffer.from(png).toString('base64'));
    assert.ok(coloured > 0.05, `only ${coloured} of the screenshot differs from its background`);
    assert.ok(colours > 50, `only ${colours} colours`);
    console.log(`screenshot: ${path}`);
    assert.deepEqual(errors, []);
});
