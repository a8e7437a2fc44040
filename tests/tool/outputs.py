"""What vornoxsg convert and render -o do to the paths they write: a FIFO is refused and stays a
FIFO, a dangling symbolic link is followed, no file that the load read is written over, and a
signal during the write (to the process group, the child or the parent) leaves no temporary
file and the output it would have replaced as it was.

    python3 outputs.py TOOL WORK_DIR VIEW(ON/OFF)
"""

import os
import signal
import stat
import subprocess
import sys
import time

TOOL, WORK, VIEW = sys.argv[1], sys.argv[2], sys.argv[3] in ("ON", "1", "TRUE")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED:", what)


def run(*args):
    done = subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=120)
    return done.returncode, done.stderr


def listing(directory):
    return sorted(os.listdir(directory))


def fresh(name):
    path = os.path.join(WORK, name)
    subprocess.run(["rm", "-rf", path], check=True)
    os.makedirs(path)
    return path


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def read(path):
    with open(path, "rb") as f:
        return f.read()


# One triangle in a glTF file whose buffer is a file of its own, `buffer`.
def gltf_with_buffer(directory, name, buffer):
    vertices = b"".join(
        int(v).to_bytes(4, "little") for v in (0, 0, 0, 0x3F800000, 0, 0, 0, 0x3F800000, 0)
    )
    with open(os.path.join(directory, buffer), "wb") as f:
        f.write(vertices)
    write(
        os.path.join(directory, name),
        '{"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],'
        '"nodes":[{"name":"tri","mesh":0}],'
        '"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],'
        '"buffers":[{"uri":"%s","byteLength":36}],'
        '"bufferViews":[{"buffer":0,"byteLength":36}],'
        '"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",'
        '"min":[0,0,0],"max":[1,1,0]}]}' % buffer,
    )


TRIANGLE_OBJ = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"


def non_regular_outputs():
    d = fresh("fifo")
    model = os.path.join(d, "tri.obj")
    write(model, TRIANGLE_OBJ)
    fifo = os.path.join(d, "out.glb")
    os.mkfifo(fifo)
    link = os.path.join(d, "via_link.glb")
    os.symlink("out.glb", link)
    commands = [["convert", model, fifo], ["convert", model, link]]
    if VIEW:
        png = os.path.join(d, "out.png")
        os.mkfifo(png)
        commands.append(["render", model, "-o", png, "--size", "8x8"])
    for command in commands:
        rc, err = run(*command)
        target = command[-1] if command[0] == "convert" else command[-3]
        check(rc == 1 and "not a regular file" in err, f"{command}: exit {rc}, {err!r}")
        check(stat.S_ISFIFO(os.stat(target).st_mode), f"{command}: the FIFO was replaced")
    check(os.path.islink(link), "the link to the FIFO was replaced")


def dangling_links():
    d = fresh("links")
    model = os.path.join(d, "tri.obj")
    write(model, TRIANGLE_OBJ)
    os.makedirs(os.path.join(d, "store"))
    cases = [("model.glb", ["convert", model]), ("model.gltf", ["convert", model])]
    if VIEW:
        cases.append(("picture.png", ["render", model, "--size", "8x8", "-o"]))
    for name, command in cases:
        link = os.path.join(d, name)
        os.symlink(os.path.join("store", name), link)
        rc, err = run(*command, link)
        check(rc == 0, f"{command} onto a dangling link: exit {rc}, {err!r}")
        check(os.path.islink(link), f"{name}: the link was replaced by a file")
        check(os.path.isfile(os.path.join(d, "store", name)), f"{name}: store/{name} not written")
    check(
        listing(os.path.join(d, "store")) == ["model.bin", "model.glb", "model.gltf", "picture.png"][
            : 4 if VIEW else 3
        ],
        f"store holds {listing(os.path.join(d, 'store'))}",
    )
    # Companions go beside the file the link names: the folder it is in stands on its own.
    rc, err = run("info", os.path.join(d, "store", "model.gltf"))
    check(rc == 0, f"the glTF written through the link does not load: {err!r}")
    check(not os.path.exists(os.path.join(d, "model.bin")), "model.bin written beside the link")


def files_the_load_read():
    d = fresh("companions")
    gltf_with_buffer(d, "a.gltf", "b.bin")
    write(os.path.join(d, "m.obj"), "mtllib n.mtl\nusemtl red\n" + TRIANGLE_OBJ)
    write(os.path.join(d, "n.mtl"), "newmtl red\nKd 1 0 0\n")
    before = {name: read(os.path.join(d, name)) for name in listing(d)}
    # b.gltf's buffer would be b.bin, the input's buffer; n.obj's materials would be n.mtl.
    for model, output, companion in [("a.gltf", "b.gltf", "b.bin"), ("m.obj", "n.obj", "n.mtl")]:
        rc, err = run("convert", os.path.join(d, model), os.path.join(d, output))
        check(
            rc == 1 and companion in err and "read from" in err,
            f"convert {model} {output}: exit {rc}, {err!r}",
        )
    # The buffer as the main output, named through a link: refused as well.
    os.symlink("b.bin", os.path.join(d, "buffer.glb"))
    rc, err = run("convert", os.path.join(d, "a.gltf"), os.path.join(d, "buffer.glb"))
    check(rc == 1 and "read from" in err, f"convert over the input's buffer: exit {rc}, {err!r}")
    os.unlink(os.path.join(d, "buffer.glb"))
    after = {name: read(os.path.join(d, name)) for name in listing(d)}
    check(after == before, f"the input's files changed: {sorted(after)} against {sorted(before)}")
    rc, err = run("info", os.path.join(d, "a.gltf"))
    check(rc == 0, f"the input no longer loads: {err!r}")


# A grid of `n` x `n` quads: large enough that its write takes a while.
def grid_obj(path, n):
    with open(path, "w") as f:
        for y in range(n + 1):
            f.write("".join(f"v {x} {y} {(x * y) % 7}\n" for x in range(n + 1)))
        for y in range(n):
            for x in range(n):
                a = y * (n + 1) + x + 1
                f.write(f"f {a} {a + 1} {a + n + 2} {a + n + 1}\n")


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(c) for c in f.read().split()]
    except OSError:
        return []


def writing_into(pid, directory):
    """Whether the process has a file of the directory open (a temporary, named or not)."""
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            if os.readlink(f"/proc/{pid}/fd/{fd}").startswith(directory + "/"):
                return True
    except OSError:
        pass
    return False


def signals_during_the_write():
    src = fresh("signal_input")
    model = os.path.join(src, "grid.obj")
    grid_obj(model, 400)
    picture_size = "3000x3000"
    trials = [
        ("convert", signal.SIGINT, "group"),
        ("convert", signal.SIGTERM, "child"),
        ("convert", signal.SIGHUP, "parent"),
    ]
    if VIEW:
        trials.append(("render", signal.SIGINT, "group"))
    for number, (command, sig, whom) in enumerate(trials):
        out = fresh(f"signal_output_{number}")
        output = os.path.join(out, "grid.png" if command == "render" else "grid.glb")
        write(output, "the earlier output")
        args = [command, model, output] if command == "convert" else [
            command, model, "-o", output, "--size", picture_size]
        tool = subprocess.Popen([TOOL, *args], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        child = None
        caught = False
        deadline = time.monotonic() + 60
        while tool.poll() is None and time.monotonic() < deadline:
            kids = children(tool.pid)
            child = kids[0] if kids else child
            if child is not None and writing_into(child, out):
                caught = True
                break
            time.sleep(0.0005)
        if caught:
            if whom == "group":
                os.killpg(tool.pid, sig)
            else:
                os.kill(child if whom == "child" else tool.pid, sig)
        tool.wait(timeout=60)
        time.sleep(0.2)  # the child of a killed parent ends by its death signal
        name = f"{command}, {signal.Signals(sig).name} to the {whom}"
        check(caught, f"{name}: the write ended before it could be interrupted")
        check(tool.returncode != 0, f"{name}: exit {tool.returncode}")
        check(listing(out) == [os.path.basename(output)], f"{name}: left {listing(out)}")
        check(read(output) == b"the earlier output", f"{name}: the earlier output changed")


os.makedirs(WORK, exist_ok=True)
non_regular_outputs()
dangling_links()
files_the_load_read()
signals_during_the_write()
if failures:
    sys.exit(f"{len(failures)} checks failed")
print("outputs as expected")
