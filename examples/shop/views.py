from .models import Product


def cheap_products():
    return Product.objects.filter(price__lt=10, category__name__icontains="book")
