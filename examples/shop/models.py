from django.db import models

from blog.models import Author


class Category(models.Model):
    name = models.CharField(max_length=100)
    parent = models.ForeignKey("self", null=True, blank=True, on_delete=models.CASCADE)


class Product(models.Model):
    name = models.CharField(max_length=200)
    price = models.DecimalField(max_digits=10, decimal_places=2)
    category = models.ForeignKey(Category, on_delete=models.PROTECT, related_name="products")
    designer = models.ForeignKey("blog.Author", null=True, on_delete=models.SET_NULL)
    released = models.DateField()

    class Meta:
        ordering = ["name"]


class Order(models.Model):
    placed = models.DateTimeField()
    buyer = models.ForeignKey(Author, on_delete=models.CASCADE, related_name="orders")
    products = models.ManyToManyField("shop.Product", related_name="orders", related_query_name="order")
