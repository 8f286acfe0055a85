// The timeline: a ruler in bars and beats (click or drag to seek), one track per scene call with its
// bar (drag to move its start, drag its right edge to change its length, both snapping to beats;
// Alt frees them), the key-framed camera's keys, the loop range and the playhead.
import { framesPerBeat, snapToBeat, barBeatRow } from './time.js';

const el = (tag, cls, parent) => { const e = document.createElement(tag); if (cls) e.className = cls; if (parent) parent.append(e); return e; };

export class Timeline {
    constructor(box, studio) {
        this.box = box; this.studio = studio; this.scale = 0.1;
        this.lanes = el('div', null, box); this.lanes.id = 'lanes';
    }

    frameAt(clientX) {
        const r = this.lanes.getBoundingClientRect();
        return Math.max(0, (clientX - r.left) / this.scale);
    }

    x(frame) { return frame * this.scale; }

    draw() {
        const m = this.studio.model;
        if (!m) return;
        const tempo = this.studio.effectiveTempo();
        const zoom = +document.getElementById('zoom').value;
        const fit = Math.max(200, this.box.clientWidth - 20) / m.end;
        this.scale = fit * Math.pow(2, zoom / 12.5);
        const width = this.x(m.end) + 40;
        this.lanes.replaceChildren();
        this.lanes.style.width = `${width}px`;

        const ruler = el('div', 'ruler', this.lanes);
        ruler.setAttribute('aria-label', 'ruler: click or drag to seek');
        ruler.style.width = `${width}px`;
        const fpb = framesPerBeat(tempo), fpbar = fpb * tempo.beatsPerBar;
        let barStep = 1;
        while (fpbar * barStep * this.scale < 48) barStep *= 2;
        const beatLines = fpb * this.scale >= 6;
        // Bar 1 starts at the tempo's origin; bars before it (an upbeat) are not drawn.
        const origin = tempo.origin || 0;
        for (let b = 0; origin + b * fpbar <= m.end; b++) {
            const f = origin + b * fpbar;
            if (b % barStep === 0) {
                const t = el('div', 'tick bar', ruler);
                t.style.left = `${this.x(f)}px`;
                t.textContent = String(b + 1);
            }
            const g = el('div', 'grid barline', this.lanes); g.style.left = `${this.x(f)}px`;
            if (beatLines)
                for (let k = 1; k < tempo.beatsPerBar; k++) { const gb = el('div', 'grid', this.lanes); gb.style.left = `${this.x(f + k * fpb)}px`; }
        }
        this.loopBox = el('div', 'loop', this.lanes);
        this.seekOn(ruler);

        if (m.wave) this.drawWave(m.wave);
        this.curveRow = el('div', 'curves', this.lanes);
        this.curveRow.setAttribute('aria-label', 'modulator curves of the selected record');
        this.drawCurves();

        if (m.keys.length) {
            const track = el('div', 'keytrack', this.lanes);
            track.setAttribute('aria-label', 'camera keys');
            const name = el('span', 'trackname', track); name.textContent = 'camera keys';
            for (const key of m.keys) {
                const k = el('button', 'key', track);
                k.style.left = `${this.x(key.time)}px`;
                k.dataset.record = String(key.record);
                k.setAttribute('aria-label', `camera key at frame ${key.time}, line ${key.line}`);
                this.dragKey(k, key, tempo);
            }
        }
        for (const call of m.calls) {
            const track = el('div', 'track', this.lanes);
            track.setAttribute('aria-label', `track of ${call.label}, line ${call.line}`);
            const bar = el('button', 'scenebar', track);
            bar.textContent = `@${call.label}`;
            bar.dataset.record = String(call.record);
            bar.dataset.label = call.label;
            bar.dataset.start = String(call.start);
            bar.dataset.length = String(call.length);
            bar.setAttribute('aria-label',
                `scene @${call.label}, frames ${call.start} to ${call.start + call.length}, bar ${barBeatRow(call.start, tempo)}`);
            if (this.studio.selection.scene === call.label) bar.classList.add('selected');
            this.place(bar, call.start, call.length);
            const edge = el('span', 'edge', bar);
            edge.setAttribute('aria-label', `end of @${call.label}`);
            this.dragBar(bar, edge, call, tempo);
        }

        this.head = el('div', 'playhead', this.lanes);
        this.playhead();
    }

    drawWave(wave) {
        const row = el('div', 'wave', this.lanes);
        row.setAttribute('aria-label', 'the song');
        const c = el('canvas', null, row);
        const w = Math.min(16000, Math.ceil(this.x(wave.length)));
        c.width = w; c.height = 36; c.style.width = `${w}px`;
        const g = c.getContext('2d');
        g.fillStyle = '#4f8a5b';
        for (let x = 0; x < w; x++) {
            const f = Math.floor(x / this.scale);
            let peak = 0;
            for (let k = f; k < Math.min(wave.length, Math.floor((x + 1) / this.scale) + 1); k++) peak = Math.max(peak, wave[k]);
            const h = peak / 255 * 34;
            g.fillRect(x, 18 - h / 2, 1, Math.max(1, h));
        }
    }

    showCurves(c) {
        this.curves = c && c.params.length ? c : null;
        this.drawCurves();
    }

    drawCurves() {
        const row = this.curveRow, c = this.curves;
        if (!row) return;
        row.replaceChildren();
        row.hidden = !c;
        if (!c) return;
        const colours = ['#ffb454', '#6cb6ff', '#d67bff', '#7bd88f', '#ff6b6b', '#ffe066'];
        const x0 = this.x(c.from), w = Math.max(2, Math.min(16000, Math.ceil(this.x(c.to) - x0)));
        const canvas = el('canvas', null, row);
        canvas.width = w; canvas.height = 48;
        canvas.style.left = `${x0}px`; canvas.style.width = `${w}px`;
        const g = canvas.getContext('2d');
        const legend = el('span', 'trackname', row);
        const rec = this.studio.model.records[c.record];
        legend.textContent = `modulated on line ${rec ? rec.line : '?'}: `;
        c.params.forEach((p, n) => {
            const lo = Math.min(...p.values), hi = Math.max(...p.values);
            g.strokeStyle = colours[n % colours.length];
            g.beginPath();
            p.values.forEach((v, k) => {
                const x = k / (p.values.length - 1) * (w - 1);
                const y = 46 - (hi > lo ? (v - lo) / (hi - lo) : 0.5) * 44;
                if (k) g.lineTo(x, y); else g.moveTo(x, y);
            });
            g.stroke();
            const item = el('span', null, legend);
            item.style.color = colours[n % colours.length];
            item.textContent = `${p.name} ${lo}..${hi}  `;
        });
    }

    place(bar, start, length) {
        bar.style.left = `${this.x(start)}px`;
        bar.style.width = `${Math.max(4, this.x(length + 1))}px`;
    }

    playhead() {
        const s = this.studio.state;
        if (this.head) this.head.style.left = `${this.x(s.frame)}px`;
        if (this.loopBox) {
            this.loopBox.hidden = s.loopOut < 0;
            this.loopBox.style.left = `${this.x(s.loopIn)}px`;
            this.loopBox.style.width = `${this.x(s.loopOut - s.loopIn + 1)}px`;
        }
    }

    seekOn(ruler) {
        ruler.addEventListener('pointerdown', (e) => {
            ruler.setPointerCapture(e.pointerId);
            this.studio.seek(this.frameAt(e.clientX));
            const move = (ev) => this.studio.seek(this.frameAt(ev.clientX));
            ruler.addEventListener('pointermove', move);
            ruler.addEventListener('pointerup', () => ruler.removeEventListener('pointermove', move), { once: true });
        });
    }

    dragBar(bar, edge, call, tempo) {
        bar.addEventListener('pointerdown', (e) => {
            const resizing = e.target === edge;
            const x0 = e.clientX;
            let start = call.start, length = call.length, moved = false;
            bar.setPointerCapture(e.pointerId);
            const move = (ev) => {
                const df = (ev.clientX - x0) / this.scale;
                if (Math.abs(ev.clientX - x0) > 2) moved = true;
                if (!moved) return;
                const snap = (f) => ev.altKey ? Math.max(0, Math.round(f)) : snapToBeat(f, tempo);
                if (resizing) {
                    const end = snap(call.start + call.length + 1 + df);  // the frame after the window
                    length = Math.max(0, end - 1 - call.start);
                } else {
                    start = snap(call.start + df);
                }
                this.place(bar, start, length);
            };
            bar.addEventListener('pointermove', move);
            bar.addEventListener('pointerup', () => {
                bar.removeEventListener('pointermove', move);
                if (!moved) {
                    this.studio.select(call.label);
                    return;
                }
                if (resizing && length !== call.length) this.studio.edit(call.record, 5, length);
                if (!resizing && start !== call.start) this.studio.edit(call.record, 3, start);
            }, { once: true });
        });
    }

    dragKey(k, key, tempo) {
        k.addEventListener('pointerdown', (e) => {
            const x0 = e.clientX;
            let time = key.time;
            k.setPointerCapture(e.pointerId);
            const move = (ev) => {
                const f = key.time + (ev.clientX - x0) / this.scale;
                time = ev.altKey ? Math.max(0, Math.round(f)) : snapToBeat(f, tempo);
                k.style.left = `${this.x(time)}px`;
            };
            k.addEventListener('pointermove', move);
            k.addEventListener('pointerup', () => {
                k.removeEventListener('pointermove', move);
                if (time !== key.time) this.studio.edit(key.record, 9, time);
            }, { once: true });
        });
    }
}
