from django.conf import settings
from django.db import models


class TimeStamped(models.Model):
    created = models.DateTimeField(auto_now_add=True)
    updated = models.DateTimeField(auto_now=True)

    class Meta:
        abstract = True


class Author(TimeStamped):
    name = models.CharField(max_length=200)
    email = models.EmailField(unique=True)
    user = models.OneToOneField(settings.AUTH_USER_MODEL, on_delete=models.CASCADE)

    def __str__(self) -> str:
        return self.name


class Tag(models.Model):
    name = models.SlugField(unique=True)


class Post(TimeStamped):
    title = models.CharField(max_length=200)
    body = models.TextField()
    published = models.DateField(null=True)
    author = models.ForeignKey(Author, on_delete=models.CASCADE, related_name="posts")
    tags = models.ManyToManyField(Tag, blank=True)
    parent = models.ForeignKey("self", null=True, on_delete=models.SET_NULL, related_name="replies")

    @property
    def is_published(self) -> bool:
        return self.published is not None

    @classmethod
    def recent(cls):
        return cls.objects.order_by("-created")[:10]


class Comment(models.Model):
    post = models.ForeignKey("blog.Post", on_delete=models.CASCADE)
    author_name = models.CharField(max_length=100)
    text = models.TextField()
