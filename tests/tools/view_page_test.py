#!/usr/bin/env python3
"""The page of `zepgraph view` in headless Chromium, driven through the DevTools protocol as a
user would: search, click nodes on the canvas, open a subgraph and go back, choose a finding.

    view_page_test.py ZEPGRAPH SOURCE_DIR ARTIFACT_DIR

Leaves view-demo.png (a screenshot of the example model's page) in ARTIFACT_DIR. Fails, with
the reason, when Chromium cannot be started: the test set-up installs it (scripts/deps.sh).
"""
import json
import os
import subprocess
import sys
import tempfile

import devtools

HOSTILE = '</script><img src="http://127.0.0.1:9/x" onerror="window.pwned=1">\u2028<!--'


class Failure(AssertionError):
    pass


def expect(condition, what):
    if not condition:
        raise Failure(what)


def write_page(program, model, page, config=None):
    args = [program, "-q"] + (["--config", config] if config else []) + ["view", model, "-o", page]
    done = subprocess.run(args, capture_output=True, text=True)
    expect(done.returncode == 0, f"{' '.join(args)} exited {done.returncode}: {done.stderr}")


def open_page(browser, path):
    page = browser.new_page(1400, 900)
    url = "file://" + os.path.abspath(path)
    page.open(url)
    page.wait_for("window.zepView && zepView.ready", timeout=60)
    return page, url


def page_of_files(browser, program, work, name, files):
    """Writes the documents of a model (the main document first) and opens its page."""
    os.makedirs(os.path.join(work, name))
    for file, text in files.items():
        with open(os.path.join(work, name, file), "w", encoding="utf-8") as out:
            out.write(text)
    html = os.path.join(work, name + ".html")
    write_page(program, os.path.join(work, name, next(iter(files))), html)
    return open_page(browser, html)


def state(page):
    return page.evaluate("zepView.state()")


def panel(page):
    return page.evaluate("document.getElementById('panel').innerText")


def click_node(page, node_id):
    point = page.evaluate(f"zepView.nodePoint({json.dumps(node_id)})")
    expect(point is not None, f"node {node_id} is not in the open graph")
    inside = page.evaluate(f"(() => {{ const r = document.getElementById('canvas').getBoundingClientRect();"
                           f" return {point['x']} > r.left && {point['x']} < r.right && {point['y']} > r.top && {point['y']} < r.bottom; }})()")
    expect(inside, f"node {node_id} is out of view: {point}")
    page.click(point["x"], point["y"])


def search(page, text):
    page.evaluate("document.getElementById('search').value = ''")
    page.type_text("#search", text)
    page.wait_for("!document.getElementById('results').hidden && document.querySelectorAll('#results li').length > 0")
    return page.evaluate("[...document.querySelectorAll('#results li')].map((li) => li.innerText)")


def near_colour(page, point, rgb, reach=4):
    """Whether a pixel of the canvas within `reach` of the point has about that colour."""
    script = f"""(() => {{
      const canvas = document.getElementById('canvas'), rect = canvas.getBoundingClientRect();
      const ratio = canvas.width / rect.width;
      const x = Math.round(({point['x']} - rect.left) * ratio), y = Math.round(({point['y']} - rect.top) * ratio);
      const r = {reach};
      const data = canvas.getContext('2d').getImageData(x - r, y - r, 2 * r + 1, 2 * r + 1).data;
      for (let i = 0; i < data.length; i += 4) {{
        if (Math.abs(data[i] - {rgb[0]}) < 40 && Math.abs(data[i + 1] - {rgb[1]}) < 40 && Math.abs(data[i + 2] - {rgb[2]}) < 40) return true;
      }}
      return false;
    }})()"""
    return page.evaluate(script)


def only_the_page_was_loaded(page, url):
    requests = page.requests()
    expect(requests and all(r == url for r in requests), f"the page fetched more than itself: {requests}")
    expect(not page.exceptions(), f"the page threw: {page.exceptions()}")


def example_page(browser, program, source, artifacts, work):
    html = os.path.join(work, "demo.html")
    write_page(program, os.path.join(source, "examples", "models", "demo.graphml"), html,
               os.path.join(source, "examples", "config"))
    page, url = open_page(browser, html)
    expect(state(page)["graph"] == "control", f"the first graph opens first: {state(page)}")
    expect(page.evaluate("document.getElementById('finding-count').innerText") == "(8)", "the findings of check")

    # Search by name finds the camera in another graph; choosing it opens that graph.
    results = search(page, "camera")
    expect(len(results) == 1 and "camera" in results[0] and "pipeline" in results[0], f"results: {results}")
    page.click_element("#results li")
    selected = state(page)["selected"]
    expect(selected == {"kind": "node", "graph": "pipeline", "id": "n1"}, f"selected: {selected}")
    text = panel(page)
    for part in ("imaging", "camera", "vision$unsigned short", "subgraph_0 (n21)", "black_level", "e18"):
        expect(part in text, f"the camera's panel lacks {part!r}:\n{text}")

    # Search by id: the exact id comes first.
    results = search(page, "n13")
    expect(results and results[0].startswith("decay"), f"results for n13: {results}")
    page.press("Escape")

    # A click on a node of the canvas shows it; a click on the subgraph node opens its graph.
    page.click_element("#fit")
    click_node(page, "n4")
    expect(state(page)["selected"]["id"] == "n4", f"clicked mask: {state(page)}")
    tooltip = page.evaluate("document.getElementById('canvas').title")
    expect(tooltip == "mask (n4) imaging::threshold", f"the tooltip under the pointer: {tooltip!r}")
    expect("Output port has no successors" in panel(page), "the mask's finding is in its panel")
    click_node(page, "n21")
    now = state(page)
    expect(now["graph"] == "pipeline/subgraph_0", f"the subgraph opened: {now}")
    expect(now["selected"] == {"kind": "node", "graph": "pipeline", "id": "n21"}, f"the holder stays shown: {now}")
    text = panel(page)
    expect("subgraph_node" in text and "zep" in text, f"the holder's panel:\n{text}")
    path = page.evaluate("document.getElementById('path').innerText")
    expect("pipeline" in path and "subgraph_0" in path, f"the path back: {path!r}")
    click_node(page, "n3")
    text = panel(page)
    for part in ("denoise", "blur", "vision$float", "kernel", "median", "Input port has no predecessors"):
        expect(part in text, f"the blur's panel lacks {part!r}:\n{text}")
    page.click_element("#path button")
    now = state(page)
    expect(now["graph"] == "pipeline" and now["selected"]["id"] == "n21", f"back in pipeline: {now}")

    # The list can keep to the worst findings.
    page.evaluate("(() => { const s = document.getElementById('finding-level'); s.value = '2'; s.dispatchEvent(new Event('change')); })()")
    rows = page.evaluate("[...document.querySelectorAll('.finding')].map((r) => r.innerText)")
    expect(len(rows) == 1 and "mis-matched" in rows[0], f"level 2 and above: {rows}")
    expect(page.evaluate("document.getElementById('finding-count').innerText") == "(1 of 8)", "the count says so")
    page.evaluate("(() => { const s = document.getElementById('finding-level'); s.value = '0'; s.dispatchEvent(new Event('change')); })()")

    # A finding of the list highlights its object, in its graph.
    row = page.evaluate("[...document.querySelectorAll('.finding')].findIndex((r) => r.innerText.includes('mis-matched'))")
    expect(row >= 0, "the level-2 finding is listed")
    page.click_element(f".finding:nth-child({row + 1})")
    now = state(page)
    expect(now["highlighted"] == {"kind": "edge", "graph": "pipeline", "id": "e18"}, f"highlighted: {now}")
    expect(page.evaluate("document.querySelector('.finding.active').innerText.includes('mis-matched')"), "the row is marked")
    expect("edge e18" in panel(page), "the edge's panel")
    page.evaluate("zepView.drawNow()")
    expect(near_colour(page, page.evaluate("zepView.edgePoint('e18')"), (255, 212, 0)), "the edge is drawn highlighted")

    # Levels as columns: every level of the graph gets its column.
    page.click_element("#columns")
    page.evaluate("zepView.drawNow()")
    now = state(page)
    expect(now["columns"] and now["drawn"]["columns"] == 3, f"columns: {now}")
    page.click_element("#columns")

    # Keys: + zooms, Escape lets go of the selection and the panel shows the open graph.
    page.evaluate("document.activeElement.blur()")
    scale = state(page)["scale"]
    page.press("+")
    expect(abs(state(page)["scale"] - scale * 1.25) < 1e-9, f"+ zooms: {scale} -> {state(page)['scale']}")
    page.press("Escape")
    now = state(page)
    expect(now["selected"] is None and now["highlighted"] is None, f"Escape: {now}")
    expect(page.evaluate("document.querySelector('#panel h2').textContent") == "pipeline", panel(page))
    expect("linear" in panel(page), f"the graph's properties:\n{panel(page)}")
    page.click_element(f".finding:nth-child({row + 1})")
    page.press("0")
    expect(state(page)["highlighted"]["id"] == "e18", "0 fits and keeps the highlight")

    page.screenshot(os.path.join(artifacts, "view-demo.png"))
    only_the_page_was_loaded(page, url)


def hostile_page(browser, program, source, work):
    """Names from a model are text: they can neither end the data's script element nor run."""
    with open(os.path.join(source, "tests", "data", "tools", "small.graphml"), encoding="utf-8") as f:
        text = f.read()
    escaped = HOSTILE.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")
    text = text.replace('<data key="d2">source</data>', f'<data key="d2">{escaped}</data>')
    with open(os.path.join(source, "tests", "data", "tools", "small.metaxml"), encoding="utf-8") as f:
        meta = f.read()
    page, url = page_of_files(browser, program, work, "hostile", {"small.graphml": text, "small.metaxml": meta})
    results = search(page, "img src")
    expect(len(results) == 1, f"results: {results}")
    page.click_element("#results li")
    name = page.evaluate("document.querySelector('#panel h2').textContent")
    expect(name == HOSTILE, f"the name as text: {name!r}")
    expect(page.evaluate("window.pwned === undefined"), "a name ran as markup")
    only_the_page_was_loaded(page, url)


def many_matches(browser, program, work):
    """The exact name comes first even when more than a page of other names contain it and stand
    before it in the page (nodes without edges fill the first column)."""
    copies = "".join(f'<node id="c{k}"><data key="d0">lab</data><data key="d1">amp</data>'
                     f'<data key="d2">copy {k} of stage 1</data></node>' for k in range(80))
    text = f"""<?xml version="1.0" encoding="UTF-8"?>
<graphml name="many.graphml" version="1.1.17779">
  <key id="d0" attr.name="plugin" attr.type="string" for="node" namespace="all::node"/>
  <key id="d1" attr.name="node_type" attr.type="string" for="node" namespace="all::node"/>
  <key id="d2" attr.name="object_name" attr.type="string" for="node" namespace="all::node"/>
  <graph id="many" edgedefault="directed">
    {copies}
    <node id="s0"><data key="d0">lab</data><data key="d1">amp</data><data key="d2">source</data>
      <port name="out" type="output" offset="0" data_type="float"/></node>
    <node id="s1"><data key="d0">lab</data><data key="d1">amp</data><data key="d2">stage 1</data>
      <port name="in" type="input" offset="0" data_type="float"/></node>
    <edge id="e1" source="s0" sourceport="output_port_0" sourceoffset="0" target="s1" targetport="input_port_0" targetoffset="0"/>
  </graph>
</graphml>
"""
    page, url = page_of_files(browser, program, work, "many", {"many.graphml": text})
    results = search(page, "Stage 1")
    expect(results[0].startswith("stage 1 s1"), f"the first result: {results[0]!r}")
    expect(len(results) == 51 and "more matches" in results[-1], f"{len(results)} results")
    page.press("Enter")
    expect(state(page)["selected"]["id"] == "s1", f"Enter takes the first: {state(page)}")
    only_the_page_was_loaded(page, url)


def main():
    program, source, artifacts = sys.argv[1:4]
    os.makedirs(artifacts, exist_ok=True)
    try:
        browser = devtools.Browser.start()
    except devtools.BrowserError as error:
        print(f"FAIL: {error}", file=sys.stderr)
        return 1
    try:
        with tempfile.TemporaryDirectory() as work:
            example_page(browser, program, source, artifacts, work)
            hostile_page(browser, program, source, work)
            many_matches(browser, program, work)
    except (Failure, devtools.BrowserError) as error:
        print(f"FAIL: {error}", file=sys.stderr)
        return 1
    finally:
        browser.close()
    print(f"the page works in the browser; screenshot: {os.path.join(artifacts, 'view-demo.png')}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
