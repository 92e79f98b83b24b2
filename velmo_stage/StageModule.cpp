// The engine-bound framework.
