#!/usr/bin/env python3
"""zepgraph diff: what it finds between two models, by id and by name, its exit statuses, and
its use as git's external diff driver in a scratch repository.

    diff_test.py ZEPGRAPH SOURCE_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile


def run(program, *args, status=0, cwd=None):
    done = subprocess.run([program, *args], capture_output=True, text=True, cwd=cwd)
    if done.returncode != status:
        raise AssertionError(f"{' '.join(args)} exited {done.returncode}, not {status}: {done.stdout}{done.stderr}")
    return done


def edited(source, scratch, name, replacements):
    """A copy of a fixture with its meta document, each replacement made exactly once."""
    with open(source) as file:
        text = file.read()
    for old, new in replacements:
        assert text.count(old) == 1, old
        text = text.replace(old, new)
    out = os.path.join(scratch, name + ".graphml")
    with open(out, "w") as file:
        file.write(text)
    meta = source[: -len(".graphml")] + ".metaxml"
    if os.path.exists(meta):
        shutil.copy(meta, os.path.join(scratch, name + ".metaxml"))
    return out


def case_changes(program, source, scratch):
    small = os.path.join(source, "tests/data/tools/small.graphml")
    same = edited(small, scratch, "same", [])
    run(program, "-q", "diff", small, same)  # equal: status 0, nothing printed
    assert run(program, "-q", "diff", small, same).stdout == ""
    changed = edited(small, scratch, "changed", [
        ('<data key="d3">2.5</data>', '<data key="d3">3.5</data>'),
        ('<port name="in" type="input" offset="0" data_type="double"/>',
         '<port name="in" type="input" offset="0" data_type="float"/>'),
        ('<edge id="e9"', '<edge id="e10"'),
        ('<node id="n3">', '<node id="n7">'),
        ('the first graph', 'the front graph'),
    ])
    by_id = run(program, "-q", "diff", small, changed, status=1).stdout.splitlines()
    expected = [
        "- node back/n3 (lonely) lab::probe",
        "+ node back/n7 (lonely) lab::probe",
        "~ graph front: all::graph::note: the first graph -> the front graph",
        "~ node front/n1 (source): all::node::lab::amp::gain: 2.5 -> 3.5",
        "~ node front/n2 (sink): input 0 in float (was in double)",
        "- edge front/e9 (edge_2) n1:0 -> n2:0",
        "+ edge front/e10 (edge_2) n1:0 -> n2:0",
    ]
    assert by_id == expected, "\n".join(by_id)
    # By name, the renamed node and the edge with its ends kept are the same objects.
    by_name = run(program, "-q", "diff", small, changed, "--by-name", status=1).stdout.splitlines()
    assert "~ node back/n3 (lonely): graphml_id: n3 -> n7" in by_name, by_name
    assert "~ edge front/e9 (edge_2): graphml_id: e9 -> e10" in by_name, by_name
    assert not any(line.startswith(("+", "-")) for line in by_name), by_name

    document = json.loads(run(program, "-q", "diff", small, changed, "--json", status=1).stdout)
    assert document["equal"] is False and document["matched_by"] == "id"
    gain = next(c for c in document["changes"] if c["field"] == "all::node::lab::amp::gain")
    assert (gain["before"], gain["after"], gain["owner"], gain["id"]) == (2.5, 3.5, "node", "n1"), gain
    port = next(c for c in document["changes"] if c["kind"] == "port")
    assert port["before"]["data_type"] == "double" and port["after"]["data_type"] == "float", port
    assert json.loads(run(program, "-q", "diff", small, same, "--json").stdout)["changes"] == []

    # Errors: a model that does not load is status 3, not a difference.
    missing = os.path.join(scratch, "absent.graphml")
    failed = run(program, "-q", "diff", small, missing, status=3)
    assert "absent.graphml" in failed.stderr, failed.stderr
    run(program, "-q", "diff", small, status=2)
    # Collapse then expand gives the model back, but the edges are numbered anew on the next save
    # (their ids follow the model's numbering): by id they differ, by their ends they are the same.
    demo = os.path.join(source, "examples/models/demo.graphml")
    config = ["--config", os.path.join(source, "examples/config")]
    for step in ("collapsed", "expanded"):
        os.mkdir(os.path.join(scratch, step))
    collapsed = os.path.join(scratch, "collapsed", "demo.graphml")
    expanded = os.path.join(scratch, "expanded", "demo.graphml")
    run(program, "-q", *config, "collapse", demo, "--graph", "control", "--nodes", "n12,n13", "-o", collapsed)
    run(program, "-q", *config, "expand", collapsed, "--graph", "control", "--node", "n23", "-o", expanded)
    lines = run(program, "-q", *config, "diff", demo, expanded, "--by-name", status=1).stdout.splitlines()
    assert lines and all(line.startswith("~ edge ") and (": graphml_id: " in line or ": name: " in line)
                         for line in lines), "\n".join(lines)
    assert "~ edge pipeline/e18 (edge_18): graphml_id: e18 -> e20" in lines, lines
    print("diff: changes by id and by name, text and JSON, statuses, renumbered edges")


def case_git(program, source, scratch):
    repository = os.path.join(scratch, "repository")
    os.mkdir(repository)
    config = os.path.join(source, "examples/config")
    git = lambda *args, **kw: subprocess.run(["git", *args], cwd=repository, capture_output=True, text=True,
                                             check=True, **kw)
    git("init", "-q")
    git("config", "user.email", "test@localhost")
    git("config", "user.name", "test")
    git("config", "diff.zepgraph.command", f"{program} --config {config} diff --git")
    with open(os.path.join(repository, ".gitattributes"), "w") as file:
        file.write("*.graphml diff=zepgraph\n")
    for name in ("demo.graphml", "demo.metaxml", "subgraph_0.graphml", "subgraph_0.metaxml"):
        shutil.copy(os.path.join(source, "examples/models", name), repository)
    shutil.copy(os.path.join(source, "tests/data/tools/chain.graphml"), repository)
    git("add", "-A")
    git("commit", "-q", "-m", "models")

    # An edit saved in place: the driver loads the committed document (a temporary file of git's)
    # and the working tree's, each with the subgraph documents beside it.
    run(program, "-q", "--config", config, "collapse", "demo.graphml", "--graph", "control", "--nodes", "n12,n13",
        "-o", "demo.graphml", cwd=repository)
    with open(os.path.join(repository, "chain.graphml")) as file:
        chain = file.read()
    with open(os.path.join(repository, "chain.graphml"), "w") as file:
        file.write(chain.replace('<edge id="e3" source="n5" sourceoffset="0" target="n3" targetoffset="1"/>\n', ""))
    shown = git("diff").stdout
    for line in ("--- a/demo.graphml", "+++ b/demo.graphml", "- node control/n12 (accumulate) math::add",
                 "+ node control/n23 (subgraph_1) zep::subgraph_node", "+ graph control/subgraph_1",
                 "--- a/chain.graphml"):
        assert line in shown.splitlines(), f"{line!r} not in:\n{shown}"
    # A hand-written edge without a name is named after its number, which a load may change.
    assert any(line.startswith("- edge line/e3 (edge_") and line.endswith(") n5:0 -> n3:1")
               for line in shown.splitlines()), shown
    # A document git adds or deletes is compared with an empty model.
    git("add", "-A")
    git("rm", "-q", "--cached", "chain.graphml")
    removed = git("diff", "--cached").stdout
    assert "- graph line" in removed.splitlines(), removed
    print("diff --git: git diff shows model changes through the driver")


def main():
    program, source = sys.argv[1], sys.argv[2]
    cases = {"changes": case_changes, "git": case_git}
    chosen = sys.argv[3:] or list(cases)
    if "git" in chosen and shutil.which("git") is None:
        print("git is not installed")
        sys.exit(77)
    for name in chosen:
        with tempfile.TemporaryDirectory() as scratch:
            cases[name](program, source, scratch)


if __name__ == "__main__":
    main()
