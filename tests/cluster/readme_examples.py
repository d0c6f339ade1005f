"""The clusters page (docs/clusters.md) shows each example file verbatim, and each file's slice count agrees with the number
of tasks it starts."""

import os
import re

from processes import run

PAGE = "docs/clusters.md"
EXAMPLES = [
    ("examples/slurm/denoise-array.sbatch", "sh"),
    ("examples/ssh/denoise-over-ssh.sh", "sh"),
    ("examples/kubernetes/denoise-job.yaml", "yaml"),
]


def _read(source, path):
    with open(os.path.join(source, path)) as file:
        return file.read()


def _one(pattern, text, what):
    found = re.findall(pattern, text, re.M)
    assert len(found) == 1, f"{what}: {len(found)} matches of {pattern!r}"
    return found[0]


def check_readme_examples(source):
    readme = _read(source, PAGE)
    blocks = re.findall(r"^```(\w*)\n(.*?)^```$", readme, re.S | re.M)
    for path, language in EXAMPLES:
        text = _read(source, path)
        assert f"`{path}`" in readme, f"{PAGE} does not name {path}"
        assert (language, text) in blocks, (f"{PAGE} has no ```{language} block equal to {path}; "
                                            f"copy the file into it")
    for path in ("examples/slurm/denoise-array.sbatch", "examples/ssh/denoise-over-ssh.sh"):
        run(["bash", "-n", os.path.join(source, path)])

    slurm = _read(source, "examples/slurm/denoise-array.sbatch")
    last_task = int(_one(r"^#SBATCH --array=0-(\d+)$", slurm, "Slurm script"))
    slices = int(_one(r"slices=\$\{SLICES:-(\d+)\}", slurm, "Slurm script"))
    assert slices == last_task + 1, f"Slurm script: --array=0-{last_task} but {slices} slices"

    job = _read(source, "examples/kubernetes/denoise-job.yaml")
    completions = int(_one(r"^  completions: (\d+)$", job, "Kubernetes Job"))
    slices = int(_one(r'--shard "\$JOB_COMPLETION_INDEX/(\d+)"', job, "Kubernetes Job"))
    assert slices == completions, f"Kubernetes Job: {completions} completions but {slices} slices"
