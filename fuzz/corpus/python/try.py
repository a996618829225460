try:
    pass
except* E as e:
    raise X from e
else:
    y = lambda *a, **k: (yield)
finally:
    type T[**P] = int
