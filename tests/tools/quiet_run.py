"""zepgraph run quietly by the Python tests: its standard output, or an AssertionError that says
how it failed."""
import subprocess


def run(program, *args):
    done = subprocess.run([program, "-q", *args], capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError(f"{' '.join(args)} exited {done.returncode}: {done.stderr}")
    return done.stdout
