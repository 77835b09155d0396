// The resource table of a module built without icons.
#include "resources.h"

extern const EmbeddedResource kEmbeddedResources[] = {{"", nullptr, 0}};
extern const int32_t kEmbeddedResourceCount = 0;
