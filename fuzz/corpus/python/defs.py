import os
from . import x as y

class A(B, metaclass=M):
    x: int = 1
    @property
    def f(self, /, a=1, *b, c, **d) -> int:
        return [i async for i in y if i]
