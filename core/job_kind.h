// The two kinds of job: writing images into the flash, and erasing the whole flash.
#pragma once

enum class JobKind { Flash, Erase };
