/* The hiddev stand-in's nodes, between its libc entry points (hiddev_host.c)
 * and their emulation (hiddev.cpp). Private to platform/sim/hiddev. */
#ifndef PAYTERM_SIM_HIDDEV_NODES_H
#define PAYTERM_SIM_HIDDEV_NODES_H

#ifdef __cplusplus
extern "C" {
#endif

/* The number N of a path "/dev/usb/hiddevN" (0 to 254); -1 for any other
 * path; -2 for a hiddev path with another number. */
int simhid_node_of(const char *path);

/* Opens node N: a descriptor, or -1 with errno set (ENOENT when nothing
 * answers at that node). */
int simhid_open(int node);

/* 0 when something answers at node N, else -1 with errno set. */
int simhid_probe(int node);

/* 1 when the descriptor is an open node. */
int simhid_owns(int fd);

/* The hiddev ioctl on an open node: 0 (or a count) on success, -1 with errno
 * set. */
int simhid_ioctl(int fd, unsigned long request, void *arg);

/* Forgets an open node before its descriptor is closed. */
void simhid_forget(int fd);

#ifdef __cplusplus
}
#endif

#endif
