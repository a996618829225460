"""Django's own verdict on each ORM line of tests/fixtures/lint/blog/views.py.

Boots Django on the fixture with an in-memory database holding one row per model, evaluates
each statement line of the module's functions (comments stripped) and prints a JSON object
{line: "ok" | "<ExceptionName>: <message>"}. The linter's expected findings are checked
against it: a line with a finding must fail in Django, every other line must not.
"""
import json
import os
import sys

root = os.path.abspath(sys.argv[1])
sys.path.insert(0, root)
os.chdir(root)
os.environ["DJANGO_SETTINGS_MODULE"] = "mysite.settings"

import django  # noqa: E402

django.setup()

from django.core.management import call_command  # noqa: E402
from django.db.models import Count, F, Q  # noqa: E402,F401

from blog.models import Author, Comment, Post, Tag  # noqa: E402,F401

call_command("migrate", run_syncdb=True, verbosity=0)
author = Author.objects.create(name="a", email="a@example.com")
post = Post.objects.create(title="t", author=author, created="2020-01-01 00:00:00")
post.tags.add(Tag.objects.create(name="x"))
Comment.objects.create(post=post, body="b")

verdicts = {}
lines = open("blog/views.py").read().splitlines()
for number, line in enumerate(lines, 1):
    code = line.split("#")[0].strip()
    if not line.startswith("    ") or line.startswith("     ") or not code or code.startswith(("def ", "with ")):
        continue
    try:
        result = eval(code)
        if hasattr(result, "query"):
            list(result)
        verdicts[number] = "ok"
    except Exception as e:  # the verdict is the exception itself
        verdicts[number] = f"{type(e).__name__}: {e}"
print(json.dumps(verdicts))
