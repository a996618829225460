"""Django's own verdict on each statement line of one fixture module's functions.

    module_verdicts.py ROOT SETTINGS MODULE_FILE [EXTRA_SYS_PATH ...]

Boots Django with SETTINGS on an empty in-memory database (tables made from the models),
imports the module, runs each statement line of its functions (comments stripped; block
openers skipped, so every branch runs in order) in the module's namespace, running any
queryset an expression gives, and prints a JSON object
{line: "ok" | "<ExceptionName>: <message>"}. Query errors (FieldError, TypeError,
AttributeError) come from building the query, so no rows are needed. Extra paths give Django
libraries the analysis is not told about.
"""
import importlib
import json
import os
import sys

root = os.path.abspath(sys.argv[1])
settings, module_file = sys.argv[2], sys.argv[3]
sys.path[:0] = [root] + [os.path.abspath(p) for p in sys.argv[4:]]
os.chdir(root)
os.environ["DJANGO_SETTINGS_MODULE"] = settings

import django  # noqa: E402

django.setup()

from django.core.management import call_command  # noqa: E402

call_command("migrate", run_syncdb=True, verbosity=0)
module = importlib.import_module(module_file[:-3].replace("/", "."))
namespace = vars(module)

verdicts = {}
scope = dict(namespace)
for number, line in enumerate(open(module_file).read().splitlines(), 1):
    code = line.split("#")[0].strip()
    if line.startswith("def "):
        scope = dict(namespace)  # each function's names start afresh
        continue
    # Statements of a function's body at any depth; the lines that open a block are skipped,
    # so every branch runs, in order.
    if not line.startswith("    ") or not code or code.endswith(":"):
        continue
    try:
        try:
            compiled = compile(code, module_file, "eval")
        except SyntaxError:  # an assignment: run it, its value is what it binds
            exec(code, scope)
            result = None
        else:
            result = eval(compiled, scope)
        if hasattr(result, "query"):
            list(result)
        verdicts[number] = "ok"
    except Exception as e:  # the verdict is the exception itself
        verdicts[number] = f"{type(e).__name__}: {e}"
print(json.dumps(verdicts))
