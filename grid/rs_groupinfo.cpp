/*
 * Gives TgpGroupInfo a Reset that puts every field back to the value its declaration gives.
 */
#include "grid/rs_groupinfo.h"

void TgpGroupInfo::Reset() { *this = TgpGroupInfo(); }
