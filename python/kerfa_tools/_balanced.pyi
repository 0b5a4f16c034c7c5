# Type stubs for the companion's native module.
import kerfa

def partition_balanced(graph: kerfa.Graph, nparts: int, imbalance: float) -> tuple[int, list[int]]: ...
