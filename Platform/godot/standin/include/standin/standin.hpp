// The stand-in engine, whole: built-in types, objects, the class database,
// the interface functions, the message queue, the logs and the loader.
#pragma once

#include "standin/array.hpp"
#include "standin/callable.hpp"
#include "standin/class_db.hpp"
#include "standin/config_file.hpp"
#include "standin/dictionary.hpp"
#include "standin/error_log.hpp"
#include "standin/extension.hpp"
#include "standin/interface.hpp"
#include "standin/message_queue.hpp"
#include "standin/native_bind.hpp"
#include "standin/object.hpp"
#include "standin/packed_array.hpp"
#include "standin/string.hpp"
#include "standin/string_name.hpp"
#include "standin/variant.hpp"
