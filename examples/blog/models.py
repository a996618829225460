from django.conf import settings
from django.db import models

from core.models import TimeStamped


class Author(models.Model):
    name = models.CharField(max_length=200)
    email = models.EmailField(unique=True)
    user = models.OneToOneField(settings.AUTH_USER_MODEL, on_delete=models.CASCADE)

    def __str__(self) -> str:
        return self.name


class Tag(models.Model):
    name = models.SlugField(unique=True)


class Post(models.Model):
    title = models.CharField(max_length=200)
    body = models.TextField()
    created = models.DateTimeField(auto_now_add=True)
    published = models.DateField(null=True)
    rating = models.DecimalField(max_digits=3, decimal_places=1, default=0)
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


class Page(TimeStamped):
    """A model through an abstract base of another app."""
