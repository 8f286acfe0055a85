// The studio page: one WebSocket to the engine carries commands out and frames, state and the
// project's model in. The token comes from the address the studio printed.
import { describe } from './time.js';
import { Timeline } from './timeline.js';
import { Inspector } from './inspector.js';

const token = new URLSearchParams(location.search).get('t') || '';
const $ = (id) => document.getElementById(id);

export const studio = {
    model: null, state: { frame: 0, playing: false, loopIn: -1, loopOut: -1 }, tempo: null,
    bpmOverride: null, selection: { scene: null, record: null }, lastFrameAt: 0, frameInfo: null,
    send(command) { if (ws.readyState === 1) ws.send(JSON.stringify(command)); },
    seek(frame) { this.send({ op: 'seek', frame: Math.max(0, Math.round(frame)) }); this.state.frame = Math.round(frame); render(); },
    edit(record, param, value) { this.send({ op: 'edit', record, param, value: String(value) }); },
    status(text, bad = false) { const s = $('status'); s.textContent = text; s.classList.toggle('bad', bad); },
    select(scene, record = null) {
        this.selection = { scene, record };
        timeline.draw(); inspector.draw();
    },
    effectiveTempo() {
        const t = this.model ? this.model.tempo : { bpm: 125, rowsPerBeat: 4, beatsPerBar: 4 };
        return this.bpmOverride ? { ...t, bpm: this.bpmOverride } : t;
    },
};
window.studio = studio;  // for the console and the tests

const ws = new WebSocket(`ws://${location.host}/ws?t=${encodeURIComponent(token)}`);
ws.binaryType = 'arraybuffer';
const canvas = $('preview');
const ctx = canvas.getContext('2d', { alpha: false });
const timeline = new Timeline($('timeline'), studio);
const inspector = new Inspector($('inspector'), studio);
studio.timeline = timeline;
let decoding = false, pending = null;

async function showFrame(buffer) {
    if (decoding) { pending = buffer; return; }
    decoding = true;
    try {
        const view = new DataView(buffer);
        const still = view.getUint8(1) === 1;
        const frame = view.getInt32(4, true);
        const serverUs = view.getUint32(8, true);
        const blob = new Blob([buffer.slice(12)], { type: still ? 'image/webp' : 'image/jpeg' });
        const bitmap = await createImageBitmap(blob, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
        ctx.drawImage(bitmap, 0, 0);
        bitmap.close();
        studio.frameInfo = { frame, still, serverUs, at: performance.now() };
        canvas.dataset.frame = String(frame);
        canvas.dataset.still = still ? '1' : '0';
        canvas.dataset.count = String((+canvas.dataset.count || 0) + 1);
        if (still) refreshSlots(frame);
    } finally {
        decoding = false;
        if (pending) { const b = pending; pending = null; showFrame(b); }
    }
}

ws.onmessage = (event) => {
    if (typeof event.data !== 'string') { showFrame(event.data); return; }
    const m = JSON.parse(event.data);
    if (m.kind === 'model') {
        studio.model = m;
        if (studio.selection.scene === null) {
            const first = m.calls[0];
            studio.selection.scene = first ? first.label : 'timeline';
        }
        fillProjects(m);
        $('bpm').placeholder = String(m.tempo.bpm);
        $('tempoNote').textContent = studio.bpmOverride ? `grid at ${studio.bpmOverride} BPM (set here)`
            : `grid at ${m.tempo.bpm} BPM from ${m.tempo.source}`;
        document.body.dataset.version = String(m.version);
        if (m.error) studio.status(m.error, true);
        timeline.draw(); inspector.draw();
    } else if (m.kind === 'state') {
        Object.assign(studio.state, m);
        render();
        showProblems(m.problems || []);
        $('undo').disabled = !m.undo; $('redo').disabled = !m.redo;
    } else if (m.kind === 'refused') {
        studio.status(`${m.op}: ${m.error}`, true);
    } else if (m.kind === 'profile') {
        showProfile(m);
    } else if (m.kind === 'curves') {
        timeline.showCurves(m);
    } else if (m.kind === 'slots') {
        showSlots(m.slots, m.frame);
    }
};
ws.onclose = () => studio.status('the studio has gone (the connection closed)', true);

function render() {
    const s = studio.state;
    $('time').textContent = describe(s.frame, studio.effectiveTempo());
    $('time').dataset.frame = String(s.frame);
    $('play').textContent = s.playing ? '❚❚' : '▶';
    $('play').setAttribute('aria-label', s.playing ? 'pause' : 'play');
    timeline.playhead();
}

function fillProjects(m) {
    const sel = $('project');
    if (sel.options.length !== m.projects.length) {
        sel.replaceChildren(...m.projects.map((p, i) => new Option(p, String(i))));
    }
    sel.value = String(m.project);
}

function showProblems(list) {
    $('problemCount').textContent = list.length ? `(${list.length})` : '';
    const box = $('problems');
    box.replaceChildren(...list.map((p) => {
        const b = document.createElement('button');
        b.className = 'problem';
        b.setAttribute('role', 'listitem');
        b.textContent = (p.line ? `line ${p.line}: ` : '') + p.text;
        b.onclick = () => jumpToRecord(p.record);
        return b;
    }));
    inspector.problems(list);
}

// The curves of the selected record's modulated parameters over its scene's window.
export function askCurves() {
    const m = studio.model, record = studio.selection.record;
    if (!m || record === null || !m.records[record]) { timeline.showCurves(null); return; }
    const calls = m.calls.filter((c) => c.scene === m.records[record].scene);
    const from = calls.length ? Math.min(...calls.map((c) => c.start)) : Math.max(0, studio.state.frame - 600);
    const to = calls.length ? Math.max(...calls.map((c) => c.start + c.length)) : studio.state.frame + 600;
    studio.send({ op: 'curves', record, from, to });
}
studio.askCurves = askCurves;

export function jumpToRecord(record) {
    const m = studio.model;
    if (!m || record < 0 || !m.records[record]) return;
    const sceneNumber = m.records[record].scene;
    const scene = m.scenes.find((s) => s.number === sceneNumber);
    studio.select(scene ? scene.label : 'timeline', record);
    inspector.reveal(record);
}

function showProfile(m) {
    const table = document.createElement('table');
    table.createCaption().textContent = `frame ${m.frame}, each record measured apart (as bench --by-operator)`;
    const head = table.createTHead().insertRow();
    for (const h of ['record', 'line', 'CPU', 'GPU', 'draws']) head.appendChild(document.createElement('th')).textContent = h;
    const body = table.createTBody();
    for (const row of m.rows.slice(0, 200)) {
        const tr = body.insertRow();
        tr.insertCell().textContent = row.op;
        tr.insertCell().textContent = `line ${row.line}`;
        const cpu = tr.insertCell(); cpu.className = 'ms'; cpu.textContent = row.ms.toFixed(3) + ' ms';
        const gpu = tr.insertCell(); gpu.className = 'ms'; gpu.textContent = row.gpuMs !== undefined ? row.gpuMs.toFixed(3) + ' ms' : '';
        const draws = tr.insertCell(); draws.className = 'ms'; draws.textContent = row.draws !== undefined ? String(row.draws) : '';
        tr.onclick = () => jumpToRecord(row.record);
    }
    $('profile').replaceChildren(table);
}

// Thumbnails of the slots that hold something, as the still frame left them; asked for while the tab
// is open.
let shownSlotsFrame = -1;
function refreshSlots(frame) {
    askCurves();
    if (!$('slots').hidden && frame !== shownSlotsFrame) studio.send({ op: 'slots' });
    if (!$('profile').hidden) studio.send({ op: 'profile' });
}
function showSlots(list, frame) {
    shownSlotsFrame = frame;
    const stamp = `${frame}-${Date.now()}`;
    $('slots').replaceChildren(...list.map((n) => {
        const fig = document.createElement('figure');
        const img = document.createElement('img');
        img.src = `/api/slot/${n}?thumb=1&f=${stamp}`;
        img.alt = `slot ${n}`;
        fig.append(img, Object.assign(document.createElement('figcaption'), { textContent: `slot ${n}` }));
        fig.onclick = () => { $('fullImage').src = `/api/slot/${n}?f=${stamp}`; $('fullImage').alt = `slot ${n} full size`; $('full').hidden = false; };
        return fig;
    }));
}
$('full').onclick = () => { $('full').hidden = true; };

for (const tab of document.querySelectorAll('[role=tab]')) {
    tab.onclick = () => {
        for (const t of document.querySelectorAll('[role=tab]')) {
            t.setAttribute('aria-selected', String(t === tab));
            $(t.dataset.tab).hidden = t !== tab;
        }
        if (tab.dataset.tab === 'profile') studio.send({ op: 'profile' });
        if (tab.dataset.tab === 'slots') { shownSlotsFrame = -1; refreshSlots(studio.state.frame); }
    };
}

$('play').onclick = () => studio.send({ op: studio.state.playing ? 'pause' : 'play' });
$('stepBack').onclick = () => studio.send({ op: 'step', by: -1 });
$('stepOn').onclick = () => studio.send({ op: 'step', by: 1 });
$('loopIn').onclick = () => setLoop(studio.state.frame, studio.state.loopOut >= 0 ? studio.state.loopOut : studio.state.frame + 600);
$('loopOut').onclick = () => setLoop(studio.state.loopIn >= 0 ? studio.state.loopIn : 0, studio.state.frame);
$('loopClear').onclick = () => setLoop(-1, -1);
function setLoop(a, b) { studio.send({ op: 'loop', in: a, out: b }); }
$('undo').onclick = () => studio.send({ op: 'undo' });
$('redo').onclick = () => studio.send({ op: 'redo' });
$('project').onchange = (e) => { studio.selection = { scene: null, record: null }; studio.send({ op: 'project', index: +e.target.value }); };
$('bpm').onchange = (e) => {
    const v = parseFloat(e.target.value);
    studio.bpmOverride = v > 0 ? v : null;
    if (studio.model) { $('tempoNote').textContent = studio.bpmOverride ? `grid at ${v} BPM (set here)` : ''; }
    timeline.draw(); render();
};
$('zoom').oninput = () => timeline.draw();

document.addEventListener('keydown', (e) => {
    if (e.target.closest('input, textarea, select')) return;
    if (e.key === ' ') { e.preventDefault(); $('play').click(); }
    else if (e.key === ',') studio.send({ op: 'step', by: -1 });
    else if (e.key === '.') studio.send({ op: 'step', by: 1 });
    else if (e.key === 'Home') studio.seek(0);
    else if ((e.ctrlKey || e.metaKey) && e.key === 'z') studio.send({ op: e.shiftKey ? 'redo' : 'undo' });
});
