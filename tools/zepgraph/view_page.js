(function () {
  'use strict';

  // The box geometry of the layered layout: the title above the ports, one pitch per port.
  const HEADER = 36;
  const PITCH = 18;
  // More nodes or line pieces than these in view and the picture of the whole graph is drawn
  // instead.
  const DETAIL_LIMIT = 4000;
  const LINE_LIMIT = 20000;
  const OVERVIEW_SIDE = 8192;
  const OVERVIEW_AREA = 8e6;
  const COLOURS = { 2: '#c0392b', 1: '#e67e22', 0: '#2e86c1' };

  const data = JSON.parse(document.getElementById('zep-data').textContent);
  const $ = (id) => document.getElementById(id);
  const canvas = $('canvas');
  const ctx = canvas.getContext('2d');

  const state = {
    graph: -1,
    selected: null,     // { kind: 'node' | 'edge', graph, index }
    highlighted: null,  // the object of the finding chosen in the list
    activeFinding: -1,
    columns: false,
    scale: 1,
    tx: 0,
    ty: 0,
    drawn: {},
  };

  // ---- the model's tables ----

  const signatureCounts = data.signatures.map((s) => [Number(s[0]), Number(s[1])]);
  const heldBy = data.graphs.map((g) => {
    const map = new Map();
    for (let i = 0; i < g.held.length; i += 2) map.set(g.held[i], g.held[i + 1]);
    return map;
  });
  const marks = data.graphs.map((g) => ({ node: new Int8Array(g.nodeId.length).fill(-1), edge: new Int8Array(g.edgeId.length).fill(-1) }));
  // One finding as [rule, level, graph, kind (0 node, 1 edge, -1 not drawn), place, report path].
  const findings = data.findings;
  const findingCount = findings.rule.length;
  function finding(i) {
    return [findings.rule[i], findings.level[i], findings.graph[i], findings.kind[i], findings.index[i], data.reports[findings.report[i]]];
  }
  for (let i = 0; i < findingCount; ++i) {
    const level = findings.level[i], graph = findings.graph[i], kind = findings.kind[i], index = findings.index[i];
    if (graph < 0 || kind < 0) continue;
    const list = kind === 0 ? marks[graph].node : marks[graph].edge;
    list[index] = Math.max(list[index], Math.min(level, 100));
  }

  function graphOf(index) { return data.graphs[index]; }
  function typeText(g, i) { const t = data.types[g.type[i]]; return t[0] + '::' + t[1]; }
  function inputsOf(g, i) { return signatureCounts[g.ports[i]][0]; }
  function outputsOf(g, i) { return signatureCounts[g.ports[i]][1]; }
  function port(g, i, output, p) {
    const s = data.signatures[g.ports[i]];
    const at = 2 + 2 * (output ? Number(s[0]) + p : p);
    return { name: s[at] ?? '', type: s[at + 1] ?? '' };
  }
  function nodeIndexById(g, id) { return g.nodeId.indexOf(id); }

  // ---- geometry: positions, the grid of cells over the graph, the edge lines ----

  const geometries = new Map();

  function geometry(gi) {
    const g = graphOf(gi);
    const stored = !!g.sx && !state.columns;
    const key = gi + (stored ? 's' : 'l');
    let G = geometries.get(key);
    if (G) return G;
    const n = g.nodeId.length;
    const x = Float64Array.from(stored ? g.sx : g.x);
    const y = Float64Array.from(stored ? g.sy : g.y);
    const w = Float64Array.from(g.w);
    const h = Float64Array.from(g.h);
    let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity, maxW = 0, maxH = 0;
    for (let i = 0; i < n; ++i) {
      minX = Math.min(minX, x[i]); minY = Math.min(minY, y[i]);
      maxX = Math.max(maxX, x[i] + w[i]); maxY = Math.max(maxY, y[i] + h[i]);
      maxW = Math.max(maxW, w[i]); maxH = Math.max(maxH, h[i]);
    }
    if (n === 0) { minX = minY = 0; maxX = maxY = 100; }

    // Edge lines: from the source's output port through the bends (laid-out positions only) to
    // the target's input port, cut into segments.
    const m = g.edgeId.length;
    let segments = 0;
    for (let e = 0; e < m; ++e) segments += 1 + (stored ? 0 : g.bends[e]);
    const sx1 = new Float64Array(segments), sy1 = new Float64Array(segments);
    const sx2 = new Float64Array(segments), sy2 = new Float64Array(segments);
    const segEdge = new Int32Array(segments);
    const lastSegment = new Int32Array(m);
    let s = 0, bend = 0;
    for (let e = 0; e < m; ++e) {
      const a = g.source[e], b = g.target[e];
      let px = x[a] + w[a];
      let py = portY(g, a, true, g.sourcePort[e], y[a], h[a]);
      const count = g.bends[e];
      if (!stored) {
        for (let k = 0; k < count; ++k, ++s) {
          const bx = g.bendPoints[2 * (bend + k)], by = g.bendPoints[2 * (bend + k) + 1];
          sx1[s] = px; sy1[s] = py; sx2[s] = bx; sy2[s] = by; segEdge[s] = e;
          px = bx; py = by;
        }
      }
      bend += count;
      sx1[s] = px; sy1[s] = py; sx2[s] = x[b]; sy2[s] = portY(g, b, false, g.targetPort[e], y[b], h[b]); segEdge[s] = e;
      lastSegment[e] = s;
      ++s;
    }

    // A uniform grid of about four nodes a cell; nodes by their centre, segments in every cell
    // their box touches (long ones in a list of their own).
    const width = Math.max(1, maxX - minX), height = Math.max(1, maxY - minY);
    const cells = Math.min(1 << 20, Math.max(1, Math.ceil(n / 4)));
    const cell = Math.max(maxW, maxH, Math.sqrt((width * height) / cells), 1);
    const cols = Math.max(1, Math.ceil(width / cell)), rows = Math.max(1, Math.ceil(height / cell));
    const cx = (v) => Math.min(cols - 1, Math.max(0, Math.floor((v - minX) / cell)));
    const cy = (v) => Math.min(rows - 1, Math.max(0, Math.floor((v - minY) / cell)));
    const nodeStart = new Int32Array(cols * rows + 1);
    const nodeCell = new Int32Array(n);
    for (let i = 0; i < n; ++i) { nodeCell[i] = cy(y[i] + h[i] / 2) * cols + cx(x[i] + w[i] / 2); ++nodeStart[nodeCell[i] + 1]; }
    for (let c = 0; c < cols * rows; ++c) nodeStart[c + 1] += nodeStart[c];
    const nodeItems = new Int32Array(n);
    const fill = nodeStart.slice(0, cols * rows);
    for (let i = 0; i < n; ++i) nodeItems[fill[nodeCell[i]]++] = i;

    const LONG = 16;
    const segStart = new Int32Array(cols * rows + 1);
    const longSegments = [];
    const box = (k) => [cx(Math.min(sx1[k], sx2[k])), cy(Math.min(sy1[k], sy2[k])), cx(Math.max(sx1[k], sx2[k])), cy(Math.max(sy1[k], sy2[k]))];
    let placed = 0;
    for (let k = 0; k < segments; ++k) {
      const [c0, r0, c1, r1] = box(k);
      if ((c1 - c0 + 1) * (r1 - r0 + 1) > LONG) { longSegments.push(k); continue; }
      for (let r = r0; r <= r1; ++r) for (let c = c0; c <= c1; ++c) { ++segStart[r * cols + c + 1]; ++placed; }
    }
    for (let c = 0; c < cols * rows; ++c) segStart[c + 1] += segStart[c];
    const segItems = new Int32Array(placed);
    const segFill = segStart.slice(0, cols * rows);
    for (let k = 0; k < segments; ++k) {
      const [c0, r0, c1, r1] = box(k);
      if ((c1 - c0 + 1) * (r1 - r0 + 1) > LONG) continue;
      for (let r = r0; r <= r1; ++r) for (let c = c0; c <= c1; ++c) segItems[segFill[r * cols + c]++] = k;
    }

    // Columns of the levels: the extent of the boxes of each level.
    const columns = [];
    if (!stored) {
      for (let i = 0; i < n; ++i) {
        const l = g.level[i];
        const c = columns[l] || (columns[l] = { x0: Infinity, x1: -Infinity });
        c.x0 = Math.min(c.x0, x[i]); c.x1 = Math.max(c.x1, x[i] + w[i]);
      }
    }

    G = {
      gi, stored, n, x, y, w, h, minX, minY, maxX, maxY, maxW, maxH, cell, cols, rows, nodeStart, nodeItems,
      segments, sx1, sy1, sx2, sy2, segEdge, lastSegment, segStart, segItems, longSegments,
      segSeen: new Uint32Array(segments), stamp: 0, columns, overview: null,
    };
    geometries.set(key, G);
    return G;
  }

  function portY(g, i, output, p, top, height) {
    const count = output ? outputsOf(g, i) : inputsOf(g, i);
    return p < count ? top + HEADER + PITCH * (p + 0.5) : top + height / 2;
  }

  function cellRange(G, x0, y0, x1, y1) {
    const c0 = Math.max(0, Math.floor((x0 - G.minX) / G.cell)), c1 = Math.min(G.cols - 1, Math.floor((x1 - G.minX) / G.cell));
    const r0 = Math.max(0, Math.floor((y0 - G.minY) / G.cell)), r1 = Math.min(G.rows - 1, Math.floor((y1 - G.minY) / G.cell));
    return [c0, r0, c1, r1];
  }

  // Calls `visit` for each node whose box may meet the rectangle; returns false when it stopped.
  function nodesIn(G, x0, y0, x1, y1, visit) {
    const [c0, r0, c1, r1] = cellRange(G, x0 - G.maxW, y0 - G.maxH, x1 + G.maxW, y1 + G.maxH);
    for (let r = r0; r <= r1; ++r) {
      for (let c = c0; c <= c1; ++c) {
        const cellIndex = r * G.cols + c;
        for (let k = G.nodeStart[cellIndex]; k < G.nodeStart[cellIndex + 1]; ++k) {
          const i = G.nodeItems[k];
          if (G.x[i] > x1 || G.y[i] > y1 || G.x[i] + G.w[i] < x0 || G.y[i] + G.h[i] < y0) continue;
          if (visit(i) === false) return false;
        }
      }
    }
    return true;
  }

  // About how many of the items of a cell index (node or segment starts) lie in the rectangle.
  function countIn(G, starts, x0, y0, x1, y1, limit) {
    const [c0, r0, c1, r1] = cellRange(G, x0, y0, x1, y1);
    let count = 0;
    for (let r = r0; r <= r1 && count <= limit; ++r) {
      count += starts[r * G.cols + c1 + 1] - starts[r * G.cols + c0];
    }
    return count;
  }

  function segmentsIn(G, x0, y0, x1, y1, visit) {
    const stamp = ++G.stamp;
    const seen = G.segSeen;
    const [c0, r0, c1, r1] = cellRange(G, x0, y0, x1, y1);
    for (let r = r0; r <= r1; ++r) {
      for (let c = c0; c <= c1; ++c) {
        const cellIndex = r * G.cols + c;
        for (let k = G.segStart[cellIndex]; k < G.segStart[cellIndex + 1]; ++k) {
          const s = G.segItems[k];
          if (seen[s] === stamp) continue;
          seen[s] = stamp;
          visit(s);
        }
      }
    }
    for (const s of G.longSegments) {
      if (Math.max(G.sx1[s], G.sx2[s]) < x0 || Math.min(G.sx1[s], G.sx2[s]) > x1) continue;
      if (Math.max(G.sy1[s], G.sy2[s]) < y0 || Math.min(G.sy1[s], G.sy2[s]) > y1) continue;
      visit(s);
    }
  }

  // ---- drawing ----

  let pending = false;
  function schedule() {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => { pending = false; draw(); });
  }

  function viewRect() {
    const W = canvas.clientWidth, H = canvas.clientHeight;
    return [-state.tx / state.scale, -state.ty / state.scale, (W - state.tx) / state.scale, (H - state.ty) / state.scale];
  }

  function draw() {
    const started = performance.now();
    const ratio = window.devicePixelRatio || 1;
    const W = canvas.clientWidth, H = canvas.clientHeight;
    if (canvas.width !== Math.round(W * ratio) || canvas.height !== Math.round(H * ratio)) {
      canvas.width = Math.round(W * ratio);
      canvas.height = Math.round(H * ratio);
    }
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.fillStyle = '#fbfcfd';
    ctx.fillRect(0, 0, W, H);
    if (state.graph < 0) return;
    const g = graphOf(state.graph);
    const G = geometry(state.graph);
    const [x0, y0, x1, y1] = viewRect();
    const k = state.scale;
    const drawn = { nodes: 0, segments: 0, overview: false, columns: 0, labels: false };

    if (state.columns) drawn.columns = drawColumns(G, k);
    if (countIn(G, G.nodeStart, x0, y0, x1, y1, DETAIL_LIMIT) > DETAIL_LIMIT ||
        countIn(G, G.segStart, x0, y0, x1, y1, LINE_LIMIT) > LINE_LIMIT) {
      drawOverview(G);
      drawn.overview = true;
    } else {
      drawDetail(G, g, x0, y0, x1, y1, k, drawn);
    }
    drawMarker(G, state.highlighted, '#ffd400', 7);
    drawMarker(G, state.selected, '#1c64d1', 3);
    drawn.ms = performance.now() - started;
    state.drawn = drawn;
    $('status').textContent = g.path + ' · ' + G.n.toLocaleString('en') + ' nodes · ' + g.edgeId.length.toLocaleString('en') + ' edges · ' +
      (G.stored ? 'stored positions' : 'layered layout') + ' · zoom ' + (k * 100).toPrecision(3) + '%' + (drawn.overview ? ' · overview (zoom in for detail)' : '');
    if (!api.ready) {
      api.ready = true;
      api.openedMs = performance.now();
    }
  }

  function drawColumns(G, k) {
    const H = canvas.clientHeight;
    let count = 0;
    ctx.font = '11px system-ui, sans-serif';
    G.columns.forEach((c, level) => {
      if (!c) return;
      const left = c.x0 * k + state.tx - 8, right = c.x1 * k + state.tx + 8;
      if (right < 0 || left > canvas.clientWidth) return;
      ctx.fillStyle = level % 2 ? '#eef3f9' : '#f6f8fb';
      ctx.fillRect(left, 0, right - left, H);
      if (right - left > 30) {
        ctx.fillStyle = '#52606d';
        ctx.fillText('level ' + level, left + 4, 14, right - left - 8);
      }
      ++count;
    });
    return count;
  }

  function nodeFill(g, i) { return heldBy[state.graph].has(i) ? '#dde8f7' : '#ffffff'; }

  function drawDetail(G, g, x0, y0, x1, y1, k, drawn) {
    const tx = state.tx, ty = state.ty;
    const marked = [];
    const ends = [];
    ctx.lineWidth = 1;
    ctx.strokeStyle = '#8795a8';
    ctx.beginPath();
    segmentsIn(G, x0, y0, x1, y1, (s) => {
      ctx.moveTo(G.sx1[s] * k + tx, G.sy1[s] * k + ty);
      ctx.lineTo(G.sx2[s] * k + tx, G.sy2[s] * k + ty);
      const e = G.segEdge[s];
      if (marks[G.gi].edge[e] >= 0) marked.push(s);
      if (G.lastSegment[e] === s) ends.push(s);
      ++drawn.segments;
    });
    ctx.stroke();
    ctx.lineWidth = k < 0.25 ? 1 : 2.5;
    for (const level of [0, 1, 2]) {
      ctx.strokeStyle = COLOURS[level];
      ctx.beginPath();
      for (const s of marked) {
        if (Math.min(2, marks[G.gi].edge[G.segEdge[s]]) !== level) continue;
        ctx.moveTo(G.sx1[s] * k + tx, G.sy1[s] * k + ty);
        ctx.lineTo(G.sx2[s] * k + tx, G.sy2[s] * k + ty);
      }
      ctx.stroke();
    }
    // Arrow heads where the lines meet their targets.
    if (k > 0.3) {
      ctx.fillStyle = '#5f6b7a';
      ctx.beginPath();
      const a = 7 * Math.min(1.5, k);
      for (const s of ends) {
        const X = G.sx2[s] * k + tx, Y = G.sy2[s] * k + ty;
        ctx.moveTo(X, Y); ctx.lineTo(X - a, Y - a / 2); ctx.lineTo(X - a, Y + a / 2); ctx.closePath();
      }
      ctx.fill();
    }

    const labels = k * HEADER >= 14;
    const portLabels = k * PITCH >= 10;
    drawn.labels = labels;
    const title = Math.min(13, 12 * k);
    nodesIn(G, x0, y0, x1, y1, (i) => {
      ++drawn.nodes;
      const X = G.x[i] * k + tx, Y = G.y[i] * k + ty, Wd = Math.max(1, G.w[i] * k), Ht = Math.max(1, G.h[i] * k);
      ctx.fillStyle = nodeFill(g, i);
      ctx.fillRect(X, Y, Wd, Ht);
      const level = marks[G.gi].node[i];
      ctx.lineWidth = level >= 0 ? 2.5 : 1;
      ctx.strokeStyle = level >= 0 ? COLOURS[Math.min(2, level)] : heldBy[state.graph].has(i) ? '#5b7db1' : '#5a6577';
      ctx.strokeRect(X, Y, Wd, Ht);
      if (!labels) return;
      ctx.fillStyle = '#1f2933';
      ctx.textAlign = 'left';
      ctx.font = '600 ' + title + 'px system-ui, sans-serif';
      ctx.fillText(g.nodeName[i], X + 6 * k, Y + 15 * k, Math.max(1, Wd - 12 * k));
      ctx.font = title * 0.85 + 'px system-ui, sans-serif';
      ctx.fillStyle = '#52606d';
      const held = heldBy[state.graph].get(i);
      ctx.fillText(held !== undefined ? 'holds ' + graphOf(held).name : typeText(g, i), X + 6 * k, Y + 29 * k, Math.max(1, Wd - 12 * k));
      if (!portLabels) return;
      ctx.font = 10 * Math.min(k, 1.3) + 'px system-ui, sans-serif';
      for (let p = 0; p < inputsOf(g, i); ++p) {
        const py = (G.y[i] + HEADER + PITCH * (p + 0.5)) * k + ty;
        ctx.fillStyle = '#1f2933';
        ctx.textAlign = 'left';
        ctx.fillText(port(g, i, false, p).name, X + 6 * k, py + 3 * k, Math.max(1, Wd / 2 - 10 * k));
      }
      for (let p = 0; p < outputsOf(g, i); ++p) {
        const py = (G.y[i] + HEADER + PITCH * (p + 0.5)) * k + ty;
        ctx.fillStyle = '#1f2933';
        ctx.textAlign = 'right';
        ctx.fillText(port(g, i, true, p).name, X + Wd - 6 * k, py + 3 * k, Math.max(1, Wd / 2 - 10 * k));
      }
      ctx.textAlign = 'left';
    });
  }

  // The whole graph rasterised once into a bitmap, pixel by pixel (far faster than the canvas's
  // paths for hundreds of thousands of shapes), then scaled.
  function drawOverview(G) {
    if (!G.overview) G.overview = rasterise(G);
    const { bitmap, f } = G.overview;
    ctx.imageSmoothingEnabled = true;
    ctx.drawImage(bitmap, G.minX * state.scale + state.tx, G.minY * state.scale + state.ty, (bitmap.width / f) * state.scale, (bitmap.height / f) * state.scale);
  }

  function rasterise(G) {
    const width = Math.max(1, G.maxX - G.minX), height = Math.max(1, G.maxY - G.minY);
    const f = Math.min(OVERVIEW_SIDE / width, OVERVIEW_SIDE / height, Math.sqrt(OVERVIEW_AREA / (width * height)));
    const W = Math.max(1, Math.ceil(width * f)), H = Math.max(1, Math.ceil(height * f));
    // Lines first, as how many pass each pixel (the canvas's own stroking takes seconds for a
    // few thousand long crossing lines); a long line is sampled at up to 256 points.
    const density = new Uint16Array(W * H);
    for (let s = 0; s < G.segments; ++s) {
      let px = (G.sx1[s] - G.minX) * f, py = (G.sy1[s] - G.minY) * f;
      const dx = (G.sx2[s] - G.minX) * f - px, dy = (G.sy2[s] - G.minY) * f - py;
      const steps = Math.min(256, Math.ceil(Math.max(Math.abs(dx), Math.abs(dy), 1)));
      const ix = dx / steps, iy = dy / steps;
      for (let t = 0; t <= steps; ++t, px += ix, py += iy) {
        const cell = (py | 0) * W + (px | 0);
        if (px >= 0 && py >= 0 && px < W && py < H && density[cell] < 65535) ++density[cell];
      }
    }
    const image = new ImageData(W, H);
    const pixels = new Uint32Array(image.data.buffer);
    const rgba = (r, g, b) => (255 << 24) | (b << 16) | (g << 8) | r;  // little-endian ImageData
    const mix = (a, b, t) => Math.round(a + (b - a) * t);
    const background = [251, 252, 253], line = [110, 125, 145];
    const shades = [];
    for (let c = 0; c <= 4; ++c) {
      const t = Math.min(1, c * 0.3);
      shades.push(rgba(mix(background[0], line[0], t), mix(background[1], line[1], t), mix(background[2], line[2], t)));
    }
    for (let p = 0; p < W * H; ++p) pixels[p] = shades[Math.min(4, density[p])];
    const fills = { '-1': rgba(70, 96, 127), 0: rgba(46, 134, 193), 1: rgba(214, 128, 60), 2: rgba(192, 57, 43) };
    const box = (i, grow, colour) => {
      const x0 = Math.max(0, Math.floor((G.x[i] - G.minX) * f) - grow), y0 = Math.max(0, Math.floor((G.y[i] - G.minY) * f) - grow);
      const x1 = Math.min(W, Math.max(x0 + 1, Math.ceil((G.x[i] + G.w[i] - G.minX) * f) + grow));
      const y1 = Math.min(H, Math.max(y0 + 1, Math.ceil((G.y[i] + G.h[i] - G.minY) * f) + grow));
      for (let y = y0; y < y1; ++y) pixels.fill(colour, y * W + x0, y * W + x1);
    };
    const nodeMarks = marks[G.gi].node;
    for (let i = 0; i < G.n; ++i) if (nodeMarks[i] < 2) box(i, 0, fills[Math.min(2, nodeMarks[i])]);
    // The worst findings last and a pixel larger, so that they stay visible.
    for (let i = 0; i < G.n; ++i) if (nodeMarks[i] >= 2) box(i, 1, fills[2]);
    const bitmap = document.createElement('canvas');
    bitmap.width = W;
    bitmap.height = H;
    const o = bitmap.getContext('2d');
    o.putImageData(image, 0, 0);
    return { bitmap, f };
  }

  function drawMarker(G, object, colour, width) {
    if (!object || object.graph !== G.gi) return;
    const k = state.scale;
    ctx.strokeStyle = colour;
    ctx.lineWidth = width;
    if (object.kind === 'node') {
      const i = object.index;
      const pad = Math.max(4, width);
      ctx.strokeRect(G.x[i] * k + state.tx - pad, G.y[i] * k + state.ty - pad, Math.max(2, G.w[i] * k) + 2 * pad, Math.max(2, G.h[i] * k) + 2 * pad);
    } else {
      const e = object.index;
      const first = e === 0 ? 0 : G.lastSegment[e - 1] + 1;
      ctx.beginPath();
      for (let s = first; s <= G.lastSegment[e]; ++s) {
        ctx.moveTo(G.sx1[s] * k + state.tx, G.sy1[s] * k + state.ty);
        ctx.lineTo(G.sx2[s] * k + state.tx, G.sy2[s] * k + state.ty);
      }
      ctx.stroke();
    }
  }

  // ---- the view: fitting, centring, opening graphs ----

  function fit() {
    const G = geometry(state.graph);
    const W = canvas.clientWidth, H = canvas.clientHeight, margin = 30;
    const width = Math.max(1, G.maxX - G.minX), height = Math.max(1, G.maxY - G.minY);
    state.scale = Math.min(2, Math.max(1e-4, Math.min((W - 2 * margin) / width, (H - 2 * margin) / height)));
    state.tx = (W - width * state.scale) / 2 - G.minX * state.scale;
    state.ty = (H - height * state.scale) / 2 - G.minY * state.scale;
    schedule();
  }

  function boxOf(G, object) {
    if (object.kind === 'node') {
      const i = object.index;
      return [G.x[i], G.y[i], G.x[i] + G.w[i], G.y[i] + G.h[i]];
    }
    const e = object.index;
    const first = e === 0 ? 0 : G.lastSegment[e - 1] + 1;
    let b = [Infinity, Infinity, -Infinity, -Infinity];
    for (let s = first; s <= G.lastSegment[e]; ++s) {
      b = [Math.min(b[0], G.sx1[s], G.sx2[s]), Math.min(b[1], G.sy1[s], G.sy2[s]), Math.max(b[2], G.sx1[s], G.sx2[s]), Math.max(b[3], G.sy1[s], G.sy2[s])];
    }
    return b;
  }

  // Centres the object, zoomed in far enough to read it.
  function reveal(object) {
    const G = geometry(object.graph);
    const [x0, y0, x1, y1] = boxOf(G, object);
    const W = canvas.clientWidth, H = canvas.clientHeight;
    const fits = Math.min((W * 0.8) / Math.max(1, x1 - x0), (H * 0.8) / Math.max(1, y1 - y0));
    state.scale = Math.min(Math.max(state.scale, 1), fits, 2);
    state.tx = W / 2 - ((x0 + x1) / 2) * state.scale;
    state.ty = H / 2 - ((y0 + y1) / 2) * state.scale;
    schedule();
  }

  function openGraph(gi, fitView = true) {
    if (gi === state.graph && !fitView) return;
    state.graph = gi;
    $('graphs').value = String(gi);
    renderPath();
    if (!state.selected) renderPanel();
    if (fitView) fit();
    schedule();
  }

  function chainOf(gi) {
    const chain = [gi];
    for (let depth = 0; depth < data.graphs.length; ++depth) {
      const holder = graphOf(chain[0]).holder;
      if (!holder) break;
      chain.unshift(holder[0]);
    }
    return chain;
  }

  function renderPath() {
    const nav = $('path');
    nav.textContent = '';
    const chain = chainOf(state.graph);
    chain.forEach((gi, place) => {
      if (place > 0) nav.append(el('span', { class: 'sep' }, '›'));
      const name = graphOf(gi).name;
      if (place === chain.length - 1) {
        nav.append(el('span', { class: 'here' }, name));
        return;
      }
      const child = graphOf(chain[place + 1]);
      nav.append(el('button', { type: 'button', title: 'back to ' + name, onclick: () => {
        openGraph(gi);
        const holder = { kind: 'node', graph: gi, index: child.holder[1] };
        select(holder);
        reveal(holder);
      } }, name));
    });
  }

  // ---- choosing objects ----

  function select(object) {
    state.selected = object;
    renderPanel();
    schedule();
  }

  function goTo(object, highlight) {
    if (object.graph !== state.graph) openGraph(object.graph, false);
    if (highlight) state.highlighted = object;
    select(object);
    reveal(object);
  }

  function clickAt(clientX, clientY) {
    const rect = canvas.getBoundingClientRect();
    const wx = (clientX - rect.left - state.tx) / state.scale, wy = (clientY - rect.top - state.ty) / state.scale;
    const G = geometry(state.graph);
    let hit = -1;
    nodesIn(G, wx, wy, wx, wy, (i) => { hit = i; });
    if (hit >= 0) {
      const held = heldBy[state.graph].get(hit);
      const object = { kind: 'node', graph: state.graph, index: hit };
      if (held !== undefined) {
        // The subgraph node stays in the panel while its graph opens.
        state.selected = object;
        openGraph(held);
        renderPanel();
        return;
      }
      select(object);
      return;
    }
    const reach = 5 / state.scale;
    let best = -1, bestDistance = reach;
    segmentsIn(G, wx - reach, wy - reach, wx + reach, wy + reach, (s) => {
      const d = distance(wx, wy, G.sx1[s], G.sy1[s], G.sx2[s], G.sy2[s]);
      if (d <= bestDistance) { bestDistance = d; best = s; }
    });
    select(best >= 0 ? { kind: 'edge', graph: state.graph, index: G.segEdge[best] } : null);
  }

  // The name of the node under the pointer as the canvas's tooltip, for views too small for labels.
  function hover(clientX, clientY) {
    const rect = canvas.getBoundingClientRect();
    const wx = (clientX - rect.left - state.tx) / state.scale, wy = (clientY - rect.top - state.ty) / state.scale;
    const g = graphOf(state.graph);
    let hit = -1;
    nodesIn(geometry(state.graph), wx, wy, wx, wy, (i) => { hit = i; });
    const text = hit >= 0 ? g.nodeName[hit] + ' (' + g.nodeId[hit] + ') ' + typeText(g, hit) : '';
    if (canvas.title !== text) canvas.title = text;
  }

  function distance(px, py, ax, ay, bx, by) {
    const dx = bx - ax, dy = by - ay;
    const t = dx || dy ? Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy))) : 0;
    return Math.hypot(px - ax - t * dx, py - ay - t * dy);
  }

  // ---- the panel ----

  function el(tag, attributes, ...children) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes || {})) {
      if (name.startsWith('on')) node.addEventListener(name.slice(2), value);
      else node.setAttribute(name, value);
    }
    for (const child of children) if (child !== null && child !== undefined) node.append(child);
    return node;
  }

  function link(text, action) { return el('button', { type: 'button', class: 'link', onclick: action }, text); }

  function propertyValues(columns, i) {
    const out = [];
    for (const column of columns) {
      const [name, values, holders] = column;
      let value = null;
      if (!holders) {
        value = values[i];
      } else {
        let lo = 0, hi = holders.length - 1;
        while (lo <= hi) {
          const mid = (lo + hi) >> 1;
          if (holders[mid] === i) { value = values[mid]; break; }
          if (holders[mid] < i) lo = mid + 1; else hi = mid - 1;
        }
      }
      if (value !== null && value !== undefined) out.push([name, value]);
    }
    return out;
  }

  function table(head, rows) {
    if (!rows.length) return el('p', { class: 'hint' }, 'none');
    return el('table', {}, el('tr', {}, ...head.map((h) => el('th', {}, h))), ...rows.map((r) => el('tr', {}, ...r.map((c) => el('td', {}, c)))));
  }

  function nodeLabel(gi, i) { const g = graphOf(gi); return g.nodeName[i] + ' (' + g.nodeId[i] + ')'; }

  function findingsOf(object) {
    const kind = object.kind === 'node' ? 0 : 1;
    const out = [];
    for (let i = 0; i < findingCount; ++i) {
      if (findings.index[i] === object.index && findings.graph[i] === object.graph && findings.kind[i] === kind) out.push(i);
    }
    return out;
  }

  function findingsSection(object) {
    const list = findingsOf(object);
    const section = [el('h3', {}, 'Findings (' + list.length + ')')];
    if (list.length) {
      section.push(el('ul', { class: 'findings-of' }, ...list.map((index) => {
        const f = finding(index);
        return el('li', { class: 'level' + Math.min(2, f[1]) }, 'level ' + f[1] + ': ' + data.rules[f[0]]);
      })));
    }
    return section;
  }

  function renderPanel() {
    const panel = $('panel');
    panel.textContent = '';
    const object = state.selected;
    if (!object) {
      // The open graph itself.
      const g = graphOf(state.graph);
      const holder = g.holder;
      panel.append(
        el('h2', {}, g.name),
        el('dl', {},
          el('dt', {}, 'path'), el('dd', {}, g.path),
          el('dt', {}, 'nodes'), el('dd', {}, g.nodeId.length.toLocaleString('en')),
          el('dt', {}, 'edges'), el('dd', {}, g.edgeId.length.toLocaleString('en')),
          el('dt', {}, 'levels'), el('dd', {}, String(g.levels)),
          holder ? el('dt', {}, 'held by') : null,
          holder ? el('dd', {}, link(nodeLabel(holder[0], holder[1]), () => goTo({ kind: 'node', graph: holder[0], index: holder[1] }))) : null),
        el('h3', {}, 'Properties'),
        table(['name', 'value'], g.properties),
        el('p', { class: 'hint' }, 'Click a node to see its plugin, type, ports, properties and findings. Drag to pan, ' +
          'wheel or + and - to zoom, 0 to fit; a click on a subgraph node opens its graph.'));
      return;
    }
    const g = graphOf(object.graph);
    if (object.kind === 'edge') {
      const e = object.index;
      const a = g.source[e], b = g.target[e];
      const from = port(g, a, true, g.sourcePort[e]), to = port(g, b, false, g.targetPort[e]);
      panel.append(
        el('h2', {}, 'edge ' + g.edgeId[e]),
        el('dl', {},
          el('dt', {}, 'graph'), el('dd', {}, g.path),
          el('dt', {}, 'from'), el('dd', {}, link(nodeLabel(object.graph, a), () => goTo({ kind: 'node', graph: object.graph, index: a }))),
          el('dt', {}, ''), el('dd', {}, 'output ' + g.sourcePort[e] + ' ' + from.name + ': ' + from.type),
          el('dt', {}, 'to'), el('dd', {}, link(nodeLabel(object.graph, b), () => goTo({ kind: 'node', graph: object.graph, index: b }))),
          el('dt', {}, ''), el('dd', {}, 'input ' + g.targetPort[e] + ' ' + to.name + ': ' + to.type)),
        el('h3', {}, 'Properties'),
        table(['name', 'value'], propertyValues(g.edgeProperties, e)),
        ...findingsSection(object));
      return;
    }
    const i = object.index;
    const t = data.types[g.type[i]];
    const held = heldBy[object.graph].get(i);
    const connections = { inputs: [], outputs: [] };
    for (let e = 0; e < g.edgeId.length; ++e) {
      if (g.target[e] === i) (connections.inputs[g.targetPort[e]] ||= []).push(e);
      if (g.source[e] === i) (connections.outputs[g.sourcePort[e]] ||= []).push(e);
    }
    const portRows = (output) => {
      const rows = [];
      const count = output ? outputsOf(g, i) : inputsOf(g, i);
      for (let p = 0; p < count; ++p) {
        const info = port(g, i, output, p);
        const edges = (output ? connections.outputs : connections.inputs)[p] || [];
        const cell = el('div', {});
        if (!edges.length) cell.append('unconnected');
        edges.forEach((e) => {
          const other = output ? g.target[e] : g.source[e];
          const otherPort = output ? g.targetPort[e] : g.sourcePort[e];
          cell.append(el('div', {}, (output ? '→ ' : '← '), link(nodeLabel(object.graph, other) + ':' + otherPort, () => goTo({ kind: 'node', graph: object.graph, index: other })),
            ' ', link(g.edgeId[e], () => goTo({ kind: 'edge', graph: object.graph, index: e }))));
        });
        rows.push([String(p), info.name, info.type, cell]);
      }
      return rows;
    };
    panel.append(
      el('h2', {}, g.nodeName[i]),
      el('dl', {},
        el('dt', {}, 'id'), el('dd', {}, g.nodeId[i]),
        el('dt', {}, 'plugin'), el('dd', { class: 'plugin' }, t[0]),
        el('dt', {}, 'type'), el('dd', { class: 'type' }, t[1]),
        el('dt', {}, 'graph'), el('dd', {}, g.path),
        el('dt', {}, 'level'), el('dd', {}, String(g.level[i])),
        held !== undefined ? el('dt', {}, 'holds') : null,
        held !== undefined ? el('dd', {}, link(graphOf(held).name, () => openGraph(held))) : null),
      el('h3', {}, 'Inputs'),
      table(['#', 'name', 'data type', 'connections'], portRows(false)),
      el('h3', {}, 'Outputs'),
      table(['#', 'name', 'data type', 'connections'], portRows(true)),
      el('h3', {}, 'Properties'),
      table(['name', 'value'], propertyValues(g.nodeProperties, i)),
      ...findingsSection(object));
  }

  // ---- the findings list: only the rows in view exist ----

  const ROW = 24;
  const list = $('finding-list');
  const rows = $('finding-rows');

  function findingText(f) {
    const [rule, level, gi, kind, index, reports] = f;
    let subject = 'an object that is not drawn';
    if (gi >= 0 && kind >= 0) {
      const g = graphOf(gi);
      subject = kind === 0 ? 'node ' + g.nodeId[index] + ' (' + g.nodeName[index] + ')' : 'edge ' + g.edgeId[index];
    }
    return [level, data.rules[rule] + ': ' + subject, reports];
  }

  // The findings the list shows: all, or those at a chosen level or above.
  let shown = null;  // null: every finding
  function showFindings(minimum) {
    shown = null;
    if (minimum > 0) {
      shown = [];
      for (let i = 0; i < findingCount; ++i) if (findings.level[i] >= minimum) shown.push(i);
    }
    const count = shown ? shown.length : findingCount;
    $('finding-count').textContent = '(' + count.toLocaleString('en') + (shown ? ' of ' + findingCount.toLocaleString('en') : '') + ')';
    list.scrollTop = 0;
    renderFindings();
  }

  function renderFindings() {
    const count = shown ? shown.length : findingCount;
    rows.style.height = count * ROW + 'px';
    const first = Math.max(0, Math.floor(list.scrollTop / ROW) - 5);
    const last = Math.min(count, first + Math.ceil(list.clientHeight / ROW) + 10);
    rows.textContent = '';
    for (let place = first; place < last; ++place) {
      const index = shown ? shown[place] : place;
      const [level, text, reports] = findingText(finding(index));
      const row = el('div', { class: 'finding' + (index === state.activeFinding ? ' active' : ''), 'data-index': String(index), title: reports + ': ' + text },
        el('b', { class: 'level' + Math.min(2, level) }, String(level)), ' ', text);
      row.style.top = place * ROW + 'px';
      row.addEventListener('click', () => chooseFinding(index));
      rows.append(row);
    }
  }

  function chooseFinding(index) {
    state.activeFinding = index;
    const [, , gi, kind, place] = finding(index);
    if (gi >= 0 && kind >= 0) goTo({ kind: kind === 0 ? 'node' : 'edge', graph: gi, index: place }, true);
    else state.highlighted = null;
    renderFindings();
  }

  // ---- search ----

  let searchIndex = null;
  let results = [];
  function runSearch() {
    const box = $('results');
    const query = $('search').value.trim().toLowerCase();
    box.textContent = '';
    results = [];
    if (!query) { box.hidden = true; return; }
    if (!searchIndex) searchIndex = data.graphs.map((g) => ({ names: g.nodeName.map((s) => s.toLowerCase()), ids: g.nodeId.map((s) => s.toLowerCase()) }));
    // Every node is looked at, so that an exact id or name is found however many others match.
    const exact = [], partial = [];
    for (let gi = 0; gi < data.graphs.length; ++gi) {
      const { names, ids } = searchIndex[gi];
      for (let i = 0; i < ids.length; ++i) {
        if (ids[i] === query || names[i] === query) exact.push([gi, i]);
        else if (partial.length <= 50 && (names[i].includes(query) || ids[i].includes(query))) partial.push([gi, i]);
      }
    }
    const more = exact.length + partial.length > 50;
    results = exact.concat(partial).slice(0, 50);
    results.forEach(([gi, i], place) => {
      const g = graphOf(gi);
      box.append(el('li', { class: place === 0 ? 'current' : '', onclick: () => chooseResult(place) },
        g.nodeName[i], ' ', el('span', { class: 'where' }, g.nodeId[i] + ' · ' + typeText(g, i) + ' · ' + g.path)));
    });
    if (!results.length) box.append(el('li', { class: 'none' }, 'no node matches'));
    if (more) box.append(el('li', { class: 'none' }, 'more matches: type more of the name'));
    box.hidden = false;
  }

  function chooseResult(place) {
    const [gi, i] = results[place];
    $('results').hidden = true;
    goTo({ kind: 'node', graph: gi, index: i });
  }

  // ---- wiring ----

  let searchTimer = 0;
  $('search').addEventListener('input', () => { clearTimeout(searchTimer); searchTimer = setTimeout(runSearch, 100); });
  $('search').addEventListener('keydown', (event) => {
    if (event.key === 'Enter') { clearTimeout(searchTimer); runSearch(); if (results.length) chooseResult(0); }
    if (event.key === 'Escape') $('results').hidden = true;
  });
  $('fit').addEventListener('click', fit);
  $('columns').addEventListener('change', (event) => { state.columns = event.target.checked; fit(); });
  const select_ = $('graphs');
  data.graphs.forEach((g, gi) => select_.append(el('option', { value: String(gi) }, g.path)));
  select_.addEventListener('change', () => openGraph(Number(select_.value)));
  list.addEventListener('scroll', renderFindings);
  window.addEventListener('resize', () => { renderFindings(); schedule(); });

  // Keys when no field has the focus: + and - zoom, 0 fits, the arrows pan, Escape lets go.
  document.addEventListener('keydown', (event) => {
    if (event.target instanceof HTMLInputElement || event.target instanceof HTMLSelectElement || event.ctrlKey || event.metaKey || event.altKey) return;
    const pan = { ArrowLeft: [80, 0], ArrowRight: [-80, 0], ArrowUp: [0, 80], ArrowDown: [0, -80] }[event.key];
    if (pan) { state.tx += pan[0]; state.ty += pan[1]; }
    else if (event.key === '+' || event.key === '=') zoomAbout(1.25);
    else if (event.key === '-') zoomAbout(0.8);
    else if (event.key === '0') { fit(); }
    else if (event.key === 'Escape') { state.highlighted = null; state.activeFinding = -1; select(null); renderFindings(); }
    else return;
    event.preventDefault();
    schedule();
  });

  function zoomAbout(factor, px = canvas.clientWidth / 2, py = canvas.clientHeight / 2) {
    const scale = Math.min(8, Math.max(1e-4, state.scale * factor));
    state.tx = px - ((px - state.tx) * scale) / state.scale;
    state.ty = py - ((py - state.ty) * scale) / state.scale;
    state.scale = scale;
  }

  let drag = null;
  canvas.addEventListener('pointerdown', (event) => {
    drag = { x: event.clientX, y: event.clientY, tx: state.tx, ty: state.ty, moved: false };
    canvas.setPointerCapture(event.pointerId);
  });
  canvas.addEventListener('pointermove', (event) => {
    if (!drag) { hover(event.clientX, event.clientY); return; }
    const dx = event.clientX - drag.x, dy = event.clientY - drag.y;
    if (!drag.moved && Math.hypot(dx, dy) < 4) return;
    drag.moved = true;
    canvas.classList.add('dragging');
    state.tx = drag.tx + dx;
    state.ty = drag.ty + dy;
    schedule();
  });
  canvas.addEventListener('pointerup', (event) => {
    if (drag && !drag.moved) clickAt(event.clientX, event.clientY);
    drag = null;
    canvas.classList.remove('dragging');
  });
  canvas.addEventListener('wheel', (event) => {
    event.preventDefault();
    const rect = canvas.getBoundingClientRect();
    const px = event.clientX - rect.left, py = event.clientY - rect.top;
    zoomAbout(Math.exp(-event.deltaY * 0.0015), px, py);
    schedule();
  }, { passive: false });

  // What a script driving the page (tests, measurements) reads: the state and where things are.
  function describe(object) {
    if (!object) return null;
    const g = graphOf(object.graph);
    return { kind: object.kind, graph: g.path, id: object.kind === 'node' ? g.nodeId[object.index] : g.edgeId[object.index] };
  }
  const api = {
    ready: false,
    openedMs: null,
    state: () => ({ graph: graphOf(state.graph).path, selected: describe(state.selected), highlighted: describe(state.highlighted),
      columns: state.columns, scale: state.scale, drawn: Object.assign({}, state.drawn) }),
    // The centre of a node of the open graph in client coordinates, or null.
    nodePoint: (id) => {
      const i = nodeIndexById(graphOf(state.graph), id);
      if (i < 0) return null;
      const G = geometry(state.graph), rect = canvas.getBoundingClientRect();
      return { x: rect.left + state.tx + (G.x[i] + G.w[i] / 2) * state.scale, y: rect.top + state.ty + (G.y[i] + G.h[i] / 2) * state.scale };
    },
    // The middle of the first piece of an edge's line, in client coordinates, or null.
    edgePoint: (id) => {
      const e = graphOf(state.graph).edgeId.indexOf(id);
      if (e < 0) return null;
      const G = geometry(state.graph), rect = canvas.getBoundingClientRect();
      const s = e === 0 ? 0 : G.lastSegment[e - 1] + 1;
      return { x: rect.left + state.tx + ((G.sx1[s] + G.sx2[s]) / 2) * state.scale, y: rect.top + state.ty + ((G.sy1[s] + G.sy2[s]) / 2) * state.scale };
    },
    drawNow: () => { draw(); return state.drawn; },
    panBy: (dx, dy) => { state.tx += dx; state.ty += dy; draw(); },
    // Zooms by a factor about the centre of the view.
    zoomBy: (factor) => { zoomAbout(factor); draw(); },
  };
  window.zepView = api;

  document.title = (data.model || data.file) + ' · zepgraph view';
  $('title').textContent = data.file;
  const levels = [...new Set(findings.level)].sort((a, b) => b - a).filter((level) => level > 0);
  const levelChoice = $('finding-level');
  for (const level of levels) levelChoice.append(el('option', { value: String(level) }, 'level ' + level + ' and above'));
  levelChoice.addEventListener('change', () => showFindings(Number(levelChoice.value)));
  showFindings(0);
  if (data.checkFailure) $('findings').insertBefore(el('p', { class: 'warning' }, data.checkFailure), list);
  if (data.graphs.length) openGraph(0);
  renderFindings();
})();
