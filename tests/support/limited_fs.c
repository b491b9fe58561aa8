// A small FUSE file system in memory, as limited as many real ones are, for
// the tests of how the layout tools write files:
// - no unnamed files (O_TMPFILE) and no fallocate, as most FUSE file systems;
// - a quota: the file sizes together may not pass --quota bytes (ENOSPC);
// - --fold-case: names are compared without case (ASCII), as on a file
//   system that ignores case, and each name as typed has an inode number of
//   its own, as some network and FUSE file systems give;
// - extended attributes, and POSIX ACLs (kept by the kernel);
// - --no-rename-over: a rename onto an existing name fails with EXDEV, as on
//   file systems that join several others and rename a file only where its
//   new name lies on the same one.
// Root directory only: no subdirectories are needed.
//   limited_fs MOUNTPOINT -f --quota=BYTES [--fold-case] [--no-rename-over]
#define FUSE_USE_VERSION 31

#include <errno.h>
#include <fuse.h>
#include <pthread.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

// One extended attribute in a node's linked list, which owns it: name and value are heap copies
// that free_attribute releases. The value may hold zero bytes and has no terminator, so only
// `size` tells its length.
struct attribute {
  char *name;
  char *value;
  size_t size;
  struct attribute *next;
};

// A file apart from its names, so that several entries can share it. For a file, `links` counts
// the entries that point here and `open_count` its open handles; drop_link frees the node once
// both are zero. `data` stays null until the file first grows, and after a shrink its buffer may
// be larger than `size`.
struct node {
  unsigned long number;
  mode_t mode;
  uid_t uid;
  gid_t gid;
  nlink_t links;
  int open_count;
  char *data;
  size_t size;
  struct timespec mtime, ctime;
  struct attribute *attributes;
};

// A name, kept without its leading slash. The entry owns the string but shares the node, of which
// it holds one link.
struct entry {
  char *name;
  struct node *node;
  struct entry *next;
};

// Filled by main before fuse_main starts and only read from then on, so fs_init can read it
// without the lock.
static struct {
  unsigned long long quota;
  int fold_case;
  int no_rename_over;
} options;

// Guards the entries, the nodes, `used` and `next_number`, as fuse_main serves requests from
// several threads by default. Callbacks take it around their work; helpers such as find, resize
// and drop_link expect it to be held and must not take it again, since it is not recursive.
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static struct entry *entries;
// In no entry, so find never yields it: fs_getattr and path_node pick it out by the path "/".
static struct node root;
// The sizes of all nodes still in memory: a file with two names counts once, and an unlinked one
// counts until its last handle closes. It never passes the quota, which lets fs_write and
// fs_statfs subtract it without a check.
static unsigned long long used;
// Number 1 belongs to the root directory.
static unsigned long next_number = 2;

// The two switches store the int 1 at their offset; --quota is scanned straight into its field,
// whose type must go on matching %llu.
static const struct fuse_opt option_specs[] = {
    {"--quota=%llu", offsetof(__typeof__(options), quota), 0},
    {"--fold-case", offsetof(__typeof__(options), fold_case), 1},
    {"--no-rename-over", offsetof(__typeof__(options), no_rename_over), 1},
    FUSE_OPT_END,
};

static int same_name(const char *a, const char *b) {
  return options.fold_case ? strcasecmp(a, b) == 0 : strcmp(a, b) == 0;
}

// The entry of a path in the root directory; null for the root itself.
static struct entry **find(const char *path) {
  // Skips the slash: "/a" looks for "a", and "/" for an empty name, which no entry has.
  const char *name = path + 1;
  // Walks the links rather than the entries, so that the caller gets the pointer that leads to the
  // entry and can take it out of the list by writing there, the first entry included. The result
  // holds only until the list changes or the lock is released.
  for (struct entry **e = &entries; *e; e = &(*e)->next)
    if (same_name((*e)->name, name)) return e;
  return NULL;
}

// A name's own inode number when case is folded: each spelling differs.
static unsigned long name_number(const char *name) {
  // "A" gives 5381 * 33 + 65 = 177638 and "a" gives 177670, so their inode numbers are 178638 and
  // 178670. Longer names wrap around, which unsigned arithmetic allows, and the sum with 1000
  // keeps clear of the root's number 1.
  unsigned long hash = 5381;
  for (const char *c = name; *c; c++) hash = hash * 33 + (unsigned char)*c;
  return 1000 + hash % 1000000000;
}

// Any change sets ctime; `modified` says that the contents changed too, which moves mtime to the
// same instant.
static void stamp(struct node *node, int modified) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (modified) node->mtime = now;
  node->ctime = now;
}

static void fill_stat(const char *path, const struct node *node, struct stat *st) {
  memset(st, 0, sizeof *st);
  // Takes the spelling in the request, not the one stored in the entry: with --fold-case, "/A" and
  // "/a" reach one node but report two inode numbers, and so do two hard links.
  st->st_ino = options.fold_case && node != &root ? name_number(path + 1) : node->number;
  st->st_mode = node->mode;
  st->st_nlink = node->links;
  st->st_uid = node->uid;
  st->st_gid = node->gid;
  st->st_size = (off_t)node->size;
  // Counts units of 512 bytes, rounded up: 1 byte takes 1 block and 513 bytes take 2.
  st->st_blocks = (blkcnt_t)((node->size + 511) / 512);
  st->st_blksize = 4096;
  st->st_mtim = node->mtime;
  st->st_ctim = node->ctime;
  // No access time is kept, so the modification time stands in for it.
  st->st_atim = node->mtime;
}

static void free_attribute(struct attribute *attribute) {
  free(attribute->name);
  free(attribute->value);
  free(attribute);
}

static void drop_link(struct node *node) {
  // An open handle keeps a node without names alive; fs_release then comes back here to free it.
  // The caller must not touch the node afterwards unless it knows of another link or handle.
  if (--node->links > 0 || node->open_count > 0) return;
  // Only now does the quota get the bytes back, not when the last name goes.
  used -= node->size;
  while (node->attributes) {
    struct attribute *next = node->attributes->next;
    free_attribute(node->attributes);
    node->attributes = next;
  }
  free(node->data);
  free(node);
}

// A new name in the root directory for `node`.
static void add_entry(const char *path, struct node *node) {
  struct entry *made = calloc(1, sizeof *made);
  made->name = strdup(path + 1);
  // Does not count the link: the caller sets or raises `links` itself.
  made->node = node;
  made->next = entries;
  entries = made;
}

// The handle keeps the file, whatever renames do to its names.
static void open_node(struct node *node, struct fuse_file_info *fi) {
  node->open_count++;
  fi->fh = (uint64_t)(uintptr_t)node;
}

// Sets the file's size, within the quota; zeros where it grows.
static int resize(struct node *node, size_t size) {
  // Only growth is checked. With a quota of 100 and 90 used, growing a file from 10 to 30 bytes
  // would make 110 and fails with nothing changed, while shrinking always succeeds.
  if (size > node->size && used + (size - node->size) > options.quota) return -ENOSPC;
  if (size > node->size) {
    char *data = realloc(node->data, size);
    if (!data) return -ENOSPC;
    // Clears bytes left from before a shrink too: a file cut from 10 bytes to 4 and grown to 8
    // must read zeros at 4 to 7, not its old contents.
    memset(data + node->size, 0, size - node->size);
    node->data = data;
  }
  used = used - node->size + size;
  node->size = size;
  return 0;
}

static void *fs_init(struct fuse_conn_info *conn, struct fuse_config *config) {
  // Makes libfuse pass on the st_ino of fill_stat instead of numbers of its own, without which the
  // inode numbers per spelling would not show.
  config->use_ino = 1;
  // With no caching of names or attributes the kernel asks again each time, so a change made
  // through one spelling or hard link shows at once through the others.
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  // Sends each read and write past the page cache, so that a short count or ENOSPC from fs_write
  // reaches the program's own write call rather than a later writeback.
  config->direct_io = 1;
  config->kernel_cache = 0;
  // Renames onto a name come here as asked: otherwise libfuse first moves
  // an open file at that name aside, and the name no longer exists.
  if (options.no_rename_over) config->hard_remove = 1;
  // The kernel then checks ACLs itself and stores them as extended attributes through fs_setxattr.
  conn->want |= FUSE_CAP_POSIX_ACL;
  return NULL;
}

static int fs_getattr(const char *path, struct stat *st, struct fuse_file_info *fi) {
  (void)fi;
  pthread_mutex_lock(&lock);
  int result = 0;
  if (strcmp(path, "/") == 0) {
    fill_stat(path, &root, st);
  } else {
    struct entry **e = find(path);
    if (e)
      fill_stat(path, (*e)->node, st);
    else
      result = -ENOENT;
  }
  pthread_mutex_unlock(&lock);
  return result;
}

static int fs_readdir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t offset,
                      struct fuse_file_info *fi, enum fuse_readdir_flags flags) {
  (void)path, (void)offset, (void)fi, (void)flags;
  pthread_mutex_lock(&lock);
  fill(buffer, ".", NULL, 0, 0);
  fill(buffer, "..", NULL, 0, 0);
  // Offset 0 tells libfuse to gather the whole listing in one call and to serve later parts from
  // its buffer.
  for (struct entry *e = entries; e; e = e->next) fill(buffer, e->name, NULL, 0, 0);
  pthread_mutex_unlock(&lock);
  return 0;
}

static int fs_create(const char *path, mode_t mode, struct fuse_file_info *fi) {
  pthread_mutex_lock(&lock);
  int result = 0;
  struct entry **e = find(path);
  if (e) {
    // With --fold-case an existing name matches in any spelling. Unless O_EXCL asks for a new
    // file, the one there is opened and keeps its mode and owner.
    result = (fi->flags & O_EXCL) ? -EEXIST : 0;
    if (!result) open_node((*e)->node, fi);
  } else {
    struct node *node = calloc(1, sizeof *node);
    node->number = next_number++;
    node->mode = S_IFREG | (mode & 07777);
    // The caller's ids, not those of this process, since the kernel checks permissions against
    // them.
    node->uid = fuse_get_context()->uid;
    node->gid = fuse_get_context()->gid;
    node->links = 1;
    stamp(node, 1);
    add_entry(path, node);
    open_node(node, fi);
  }
  pthread_mutex_unlock(&lock);
  return result;
}

static int fs_open(const char *path, struct fuse_file_info *fi) {
  pthread_mutex_lock(&lock);
  struct entry **e = find(path);
  int result = e ? 0 : -ENOENT;
  // Shrinking to zero needs neither quota nor memory, so this cannot fail.
  if (!result && (fi->flags & O_TRUNC)) result = resize((*e)->node, 0);
  if (!result) open_node((*e)->node, fi);
  pthread_mutex_unlock(&lock);
  return result;
}

static struct node *handle_node(const char *path, struct fuse_file_info *fi) {
  // The handle goes first because the path may by now name another file or none. Calls without a
  // handle fall back to the name.
  if (fi && fi->fh) return (struct node *)(uintptr_t)fi->fh;
  struct entry **e = find(path);
  return e ? (*e)->node : NULL;
}

// The same, the root directory included.
static struct node *path_node(const char *path, struct fuse_file_info *fi) {
  return strcmp(path, "/") == 0 ? &root : handle_node(path, fi);
}

static int fs_release(const char *path, struct fuse_file_info *fi) {
  pthread_mutex_lock(&lock);
  struct node *node = handle_node(path, fi);
  if (node) {
    node->open_count--;
    // Makes up for the link that drop_link takes off. A file with one name goes from 1 to 2 and
    // back to 1 and stays; an unlinked one goes from 0 to 1 to 0 and is freed if no other handle
    // is open.
    node->links++;
    drop_link(node);  // frees a node that lost its last link while open
  }
  pthread_mutex_unlock(&lock);
  return 0;
}

static int fs_read(const char *path, char *buffer, size_t size, off_t offset,
                   struct fuse_file_info *fi) {
  pthread_mutex_lock(&lock);
  struct node *node = handle_node(path, fi);
  int result = node ? 0 : -ENOENT;
  // At or past the end the result stays 0, which means end of file. Of a 10-byte file, 4096 bytes
  // asked for at offset 8 become 2.
  if (node && (size_t)offset < node->size) {
    if (size > node->size - offset) size = node->size - offset;
    memcpy(buffer, node->data + offset, size);
    result = (int)size;
  }
  pthread_mutex_unlock(&lock);
  return result;
}

static int fs_write(const char *path, const char *buffer, size_t size, off_t offset,
                    struct fuse_file_info *fi) {
  pthread_mutex_lock(&lock);
  struct node *node = handle_node(path, fi);
  int result = -ENOENT;
  if (node) {
    result = 0;
    // As much as the quota leaves room for, as a full disk takes.
    if (offset + size > node->size && used + (offset + size - node->size) > options.quota) {
      const size_t room = options.quota - used;
      // With a quota of 100, 90 used and a 20-byte file, room is 10 and the file may end at 30: 30
      // bytes written at offset 20 are cut to 10, while a write at offset 40 has no room even for
      // the gap and fails with ENOSPC.
      size = (size_t)offset < node->size + room ? node->size + room - offset : 0;
    }
    if (size == 0) result = -ENOSPC;
    // Must come before the copy: it enlarges the buffer and zeroes any gap between the old end and
    // the offset.
    if (!result && offset + size > node->size) result = resize(node, offset + size);
    if (!result) {
      memcpy(node->data + offset, buffer, size);
      stamp(node, 1);
      result = (int)size;
    }
  }
  pthread_mutex_unlock(&lock);
  return result;
}

static int fs_truncate(const char *path, off_t size, struct fuse_file_info *fi) {
  pthread_mutex_lock(&lock);
  struct node *node = handle_node(path, fi);
  int result = node ? resize(node, (size_t)size) : -ENOENT;
  if (!result) stamp(node, 1);
  pthread_mutex_unlock(&lock);
  return result;
}

static int fs_unlink(const char *path) {
  pthread_mutex_lock(&lock);
  struct entry **e = find(path);
  int result = -ENOENT;
  if (e) {
    struct entry *gone = *e;
    *e = gone->next;
    // Before drop_link, which may free the node.
    stamp(gone->node, 0);
    drop_link(gone->node);
    free(gone->name);
    free(gone);
    result = 0;
  }
  pthread_mutex_unlock(&lock);
  return result;
}

static int fs_rename(const char *from, const char *to, unsigned int flags) {
  // Flags such as RENAME_NOREPLACE and RENAME_EXCHANGE are refused, so only a plain rename goes
  // on.
  if (flags) return -EINVAL;
  pthread_mutex_lock(&lock);
  struct entry **source = find(from);
  int result = -ENOENT;
  if (source) {
    struct entry *moved = *source;
    struct entry **target = find(to);
    result = 0;
    // With --fold-case both paths can find the same entry. Such a rename succeeds and changes
    // nothing, even with --no-rename-over.
    if (target && *target != moved && options.no_rename_over) {
      result = -EXDEV;
    } else if (target && *target != moved) {
      struct entry *replaced = *target;
      // The target's entry stays and takes over the moved node, while the source's entry goes. The
      // moved node thus keeps its link count; only the replaced one loses a link, and it lives on
      // if it is open or has other names.
      drop_link(replaced->node);
      replaced->node = moved->node;
      *find(from) = moved->next;
      free(moved->name);
      free(moved);
    } else if (!target) {
      free(moved->name);
      moved->name = strdup(to + 1);
    }
  }
  pthread_mutex_unlock(&lock);
  return result;
}

static int fs_link(const char *from, const char *to) {
  pthread_mutex_lock(&lock);
  struct entry **source = find(from);
  int result = -ENOENT;
  if (source && find(to)) {
    result = -EEXIST;
  } else if (source) {
    struct node *node = (*source)->node;
    // Pairs with add_entry, as fs_unlink takes off one link for each entry it removes.
    node->links++;
    stamp(node, 0);
    add_entry(to, node);
    result = 0;
  }
  pthread_mutex_unlock(&lock);
  return result;
}

static int fs_chmod(const char *path, mode_t mode, struct fuse_file_info *fi) {
  pthread_mutex_lock(&lock);
  struct node *node = path_node(path, fi);
  if (node) {
    // The file type bits are kept; only permissions and the setuid, setgid and sticky bits are
    // replaced.
    node->mode = (node->mode & S_IFMT) | (mode & 07777);
    stamp(node, 0);
  }
  pthread_mutex_unlock(&lock);
  return node ? 0 : -ENOENT;
}

static int fs_chown(const char *path, uid_t uid, gid_t gid, struct fuse_file_info *fi) {
  pthread_mutex_lock(&lock);
  struct node *node = path_node(path, fi);
  if (node) {
    // An id of -1 means leave it as it is, as in chown(2).
    if (uid != (uid_t)-1) node->uid = uid;
    if (gid != (gid_t)-1) node->gid = gid;
    stamp(node, 0);
  }
  pthread_mutex_unlock(&lock);
  return node ? 0 : -ENOENT;
}

static int fs_utimens(const char *path, const struct timespec tv[2], struct fuse_file_info *fi) {
  pthread_mutex_lock(&lock);
  struct node *node = path_node(path, fi);
  if (node && tv) node->mtime = tv[1];
  pthread_mutex_unlock(&lock);
  return node ? 0 : -ENOENT;
}

// Gives the link that leads to the attribute, as find does for entries, so that fs_removexattr can
// cut it out. Case counts here even with --fold-case.
static struct attribute **find_attribute(struct node *node, const char *name) {
  for (struct attribute **a = &node->attributes; *a; a = &(*a)->next)
    if (strcmp((*a)->name, name) == 0) return a;
  return NULL;
}

static int fs_setxattr(const char *path, const char *name, const char *value, size_t size,
                       int flags) {
  pthread_mutex_lock(&lock);
  struct node *node = path_node(path, NULL);
  int result = -ENOENT;
  if (node) {
    struct attribute **found = find_attribute(node, name);
    result = 0;
    // Both flags are checked before anything changes, so a refused call leaves the old value in
    // place.
    if (found && (flags & XATTR_CREATE)) result = -EEXIST;
    if (!found && (flags & XATTR_REPLACE)) result = -ENODATA;
    if (!result) {
      struct attribute *a = found ? *found : calloc(1, sizeof *a);
      if (!found) {
        a->name = strdup(name);
        a->next = node->attributes;
        node->attributes = a;
      }
      free(a->value);
      // An empty value still gets a buffer, as malloc(0) may return null. Attribute bytes do not
      // count towards the quota.
      a->value = malloc(size ? size : 1);
      memcpy(a->value, value, size);
      a->size = size;
      stamp(node, 0);
    }
  }
  pthread_mutex_unlock(&lock);
  return result;
}

static int fs_getxattr(const char *path, const char *name, char *value, size_t size) {
  pthread_mutex_lock(&lock);
  struct node *node = path_node(path, NULL);
  int result = -ENOENT;
  if (node) {
    // A size of 0 only asks for the length; a buffer that is too small gets ERANGE and no part of
    // the value.
    struct attribute **found = find_attribute(node, name);
    if (!found)
      result = -ENODATA;
    else if (size == 0)
      result = (int)(*found)->size;
    else if (size < (*found)->size)
      result = -ERANGE;
    else {
      memcpy(value, (*found)->value, (*found)->size);
      result = (int)(*found)->size;
    }
  }
  pthread_mutex_unlock(&lock);
  return result;
}

static int fs_listxattr(const char *path, char *list, size_t size) {
  pthread_mutex_lock(&lock);
  struct node *node = path_node(path, NULL);
  int result = -ENOENT;
  if (node) {
    size_t needed = 0;
    // Each name counts with its terminating zero: "user.a" and "user.bc" need 7 + 8 = 15 bytes. A
    // size of 0 returns 15, 14 gives ERANGE and 15 is filled exactly.
    for (struct attribute *a = node->attributes; a; a = a->next) needed += strlen(a->name) + 1;
    result = (int)needed;
    if (size > 0 && size < needed) {
      result = -ERANGE;
    } else if (size > 0) {
      char *at = list;
      for (struct attribute *a = node->attributes; a; a = a->next) {
        const size_t length = strlen(a->name) + 1;
        memcpy(at, a->name, length);
        at += length;
      }
    }
  }
  pthread_mutex_unlock(&lock);
  return result;
}

static int fs_removexattr(const char *path, const char *name) {
  pthread_mutex_lock(&lock);
  struct node *node = path_node(path, NULL);
  int result = -ENOENT;
  if (node) {
    struct attribute **found = find_attribute(node, name);
    result = -ENODATA;
    if (found) {
      struct attribute *gone = *found;
      *found = gone->next;
      free_attribute(gone);
      stamp(node, 0);
      result = 0;
    }
  }
  pthread_mutex_unlock(&lock);
  return result;
}

static int fs_statfs(const char *path, struct statvfs *st) {
  (void)path;
  pthread_mutex_lock(&lock);
  memset(st, 0, sizeof *st);
  // Blocks of one byte let the quota and what is left of it be reported exactly, without rounding.
  st->f_bsize = st->f_frsize = 1;
  st->f_blocks = options.quota;
  st->f_bfree = st->f_bavail = options.quota - used;
  st->f_namemax = 255;
  pthread_mutex_unlock(&lock);
  return 0;
}

static const struct fuse_operations operations = {
    .init = fs_init,
    .getattr = fs_getattr,
    .readdir = fs_readdir,
    .create = fs_create,
    .open = fs_open,
    .release = fs_release,
    .read = fs_read,
    .write = fs_write,
    .truncate = fs_truncate,
    .unlink = fs_unlink,
    .rename = fs_rename,
    .link = fs_link,
    .chmod = fs_chmod,
    .chown = fs_chown,
    .utimens = fs_utimens,
    .setxattr = fs_setxattr,
    .getxattr = fs_getxattr,
    .listxattr = fs_listxattr,
    .removexattr = fs_removexattr,
    .statfs = fs_statfs,
};

int main(int argc, char **argv) {
  struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
  // Takes this program's own options out of `args` and leaves the mount point and the rest for
  // fuse_main. A missing --quota leaves 0 and is refused like --quota=0.
  if (fuse_opt_parse(&args, &options, option_specs, NULL) != 0 || options.quota == 0) {
    fprintf(stderr,
            "usage: limited_fs MOUNTPOINT -f --quota=BYTES [--fold-case] [--no-rename-over]\n");
    return 2;
  }
  // The root must be complete before fuse_main, which answers requests until the unmount.
  root.number = 1;
  root.mode = S_IFDIR | 0777;
  root.links = 2;
  stamp(&root, 1);
  // Every user may use it, as a shared file system: the kernel checks the
  // permissions, ACLs included.
  fuse_opt_add_arg(&args, "-oallow_other,default_permissions");
  const int status = fuse_main(args.argc, args.argv, &operations, NULL);
  fuse_opt_free_args(&args);
  return status;
}
