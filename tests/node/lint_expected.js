'use strict';
// The known errors of tests/fixtures/lint/blog/views.py: rule, line, the text the finding
// covers, and whether only the Django analysis can see it (the declared-fields analysis
// accepts `author__icontains` and select_related of a many-to-many relation, and must then
// say nothing rather than guess). Every other line of the module is valid Django and must
// stay unreported.
module.exports = [
  ['ORM001', 20, 'autor', false],
  ['ORM002', 21, 'icontain', false],
  ['ORM003', 22, 'icontains', true],
  ['ORM004', 23, 'name', false],
  ['ORM005', 24, 'title', false],
  ['ORM005', 25, 'tags', true],
  ['ORM006', 26, 'rating', false],
  ['ORM007', 27, 'filtr', false],
  ['ORM001', 30, 'nope', false],
  ['ORM001', 31, 'bodyy', false],
];
