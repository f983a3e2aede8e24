"""The examples in the module's docstrings run as they are printed."""

import doctest

import pytest

import ellipse_pairs._core
import ellipse_pairs.batch


@pytest.mark.parametrize("module", [ellipse_pairs._core, ellipse_pairs.batch],
                         ids=["_core", "batch"])
def test_docstring_examples(module):
    results = doctest.testmod(module, optionflags=doctest.ELLIPSIS, report=True)
    assert results.attempted > 0
    assert results.failed == 0
