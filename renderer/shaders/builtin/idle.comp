#version 450
// The idle job: one empty group, dispatched while the workload thread has nothing to do.
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;

void main() {}
