// The whole hot-list download from the e-purse switch, page by page, until
// the switch says the last page has come.
#ifndef PURSE_OFFSW_HOTLISTDOWNLOAD_H
#define PURSE_OFFSW_HOTLISTDOWNLOAD_H

// Pages are asked for one after another with the window the previous reply
// gave. 0 once a reply says the list is complete; -40 after the fourth
// failed request of the run (every request counts), or when 1000 pages have
// come without a last one.
int Hotlist();

#endif
