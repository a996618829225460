match p:
    case {"a": [1, *rest], **kw} | Point(x=0) as q if q:
        pass
    case _:
        pass
