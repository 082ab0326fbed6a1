// Property and method descriptions for the class database, and the
// engine's property hints and usage flags.
#pragma once

#include "godot/templates/local_vector.hpp"
#include "godot/variant/variant.hpp"

namespace godot
{
	// Describes properties and signals in the form the class database needs: a variant type,
	// names, one hint with its text, and a set of usage flags. PropertyInfo owns its strings, and
	// to_engine lends them to the engine as a record of pointers; MethodInfo gathers several
	// PropertyInfo under one name. The numbers in both enumerations are shared with the engine, so
	// they must not be renumbered. A hint is a single choice, not a bit to combine.
	enum PropertyHint : uint32_t
	{
		PROPERTY_HINT_NONE = 0,
		PROPERTY_HINT_RANGE = 1,
		PROPERTY_HINT_ENUM = 2,
		PROPERTY_HINT_ENUM_SUGGESTION = 3,
		PROPERTY_HINT_EXP_EASING = 4,
		PROPERTY_HINT_LINK = 5,
		PROPERTY_HINT_FLAGS = 6,
		PROPERTY_HINT_LAYERS_2D_RENDER = 7,
		PROPERTY_HINT_LAYERS_2D_PHYSICS = 8,
		PROPERTY_HINT_LAYERS_2D_NAVIGATION = 9,
		PROPERTY_HINT_LAYERS_3D_RENDER = 10,
		PROPERTY_HINT_LAYERS_3D_PHYSICS = 11,
		PROPERTY_HINT_LAYERS_3D_NAVIGATION = 12,
		PROPERTY_HINT_FILE = 13,
		PROPERTY_HINT_DIR = 14,
		PROPERTY_HINT_GLOBAL_FILE = 15,
		PROPERTY_HINT_GLOBAL_DIR = 16,
		PROPERTY_HINT_RESOURCE_TYPE = 17,
		PROPERTY_HINT_MULTILINE_TEXT = 18,
		PROPERTY_HINT_EXPRESSION = 19,
		PROPERTY_HINT_PLACEHOLDER_TEXT = 20,
		PROPERTY_HINT_COLOR_NO_ALPHA = 21,
		PROPERTY_HINT_OBJECT_ID = 22,
		PROPERTY_HINT_TYPE_STRING = 23,
		PROPERTY_HINT_NODE_PATH_TO_EDITED_NODE = 24,
		PROPERTY_HINT_OBJECT_TOO_BIG = 25,
		PROPERTY_HINT_NODE_PATH_VALID_TYPES = 26,
		PROPERTY_HINT_SAVE_FILE = 27,
		PROPERTY_HINT_GLOBAL_SAVE_FILE = 28,
		PROPERTY_HINT_INT_IS_OBJECTID = 29,
		PROPERTY_HINT_INT_IS_POINTER = 30,
		// GetTypeInfo for a TypedArray uses this hint, with the element's type or class name in
		// hint_string.
		PROPERTY_HINT_ARRAY_TYPE = 31,
		PROPERTY_HINT_LOCALE_ID = 32,
		PROPERTY_HINT_LOCALIZABLE_STRING = 33,
		PROPERTY_HINT_NODE_TYPE = 34,
		PROPERTY_HINT_HIDE_QUATERNION_EDIT = 35,
		PROPERTY_HINT_PASSWORD = 36,
		PROPERTY_HINT_LAYERS_AVOIDANCE = 37,
		PROPERTY_HINT_DICTIONARY_TYPE = 38,
	};

	// Each named flag is a single bit, apart from NONE and the two combinations at the end.
	// Joining flags with | gives a plain integer, which is why usage is kept and passed as
	// uint32_t.
	enum PropertyUsageFlags : uint32_t
	{
		PROPERTY_USAGE_NONE = 0,
		PROPERTY_USAGE_STORAGE = 2,
		PROPERTY_USAGE_EDITOR = 4,
		PROPERTY_USAGE_INTERNAL = 8,
		PROPERTY_USAGE_CHECKABLE = 16,
		PROPERTY_USAGE_CHECKED = 32,
		PROPERTY_USAGE_GROUP = 64,
		PROPERTY_USAGE_CATEGORY = 128,
		PROPERTY_USAGE_SUBGROUP = 256,
		PROPERTY_USAGE_CLASS_IS_BITFIELD = 512,
		PROPERTY_USAGE_NO_INSTANCE_STATE = 1024,
		PROPERTY_USAGE_RESTART_IF_CHANGED = 2048,
		PROPERTY_USAGE_SCRIPT_VARIABLE = 4096,
		PROPERTY_USAGE_STORE_IF_NULL = 8192,
		PROPERTY_USAGE_UPDATE_ALL_IF_MODIFIED = 16384,
		// Goes with a class_name of the form "Class.Enum", as VARIANT_ENUM_CAST sets it; the
		// property's type stays INT.
		PROPERTY_USAGE_CLASS_IS_ENUM = 65536,
		// Marks NIL as meaning a value of any type; without it, a Variant would be described just
		// like void.
		PROPERTY_USAGE_NIL_IS_VARIANT = 131072,
		PROPERTY_USAGE_ARRAY = 262144,
		PROPERTY_USAGE_ALWAYS_DUPLICATE = 524288,
		PROPERTY_USAGE_NEVER_DUPLICATE = 1048576,
		PROPERTY_USAGE_HIGH_END_GFX = 2097152,
		PROPERTY_USAGE_NODE_PATH_FROM_SCENE_ROOT = 4194304,
		PROPERTY_USAGE_RESOURCE_NOT_PERSISTENT = 8388608,
		PROPERTY_USAGE_KEYING_INCREMENTS = 16777216,
		PROPERTY_USAGE_DEFERRED_SET_RESOURCE = 33554432,
		PROPERTY_USAGE_EDITOR_INSTANTIATE_OBJECT = 67108864,
		PROPERTY_USAGE_EDITOR_BASIC_SETTING = 134217728,
		PROPERTY_USAGE_READ_ONLY = 268435456,
		PROPERTY_USAGE_SECRET = 536870912,
		// 2 | 4 = 6: stored and shown in the editor. A caller that passes its own usage replaces
		// this value, so it must include these bits to keep them.
		PROPERTY_USAGE_DEFAULT = PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_EDITOR,
		PROPERTY_USAGE_NO_EDITOR = PROPERTY_USAGE_STORAGE,
	};

	// A default-constructed record is an unnamed NIL with default usage, which is also what
	// MethodBindT gives for an argument index beyond the signature.
	struct PropertyInfo
	{
		Variant::Type	type = Variant::NIL;
		StringName		name;
		StringName		class_name;
		uint32_t		hint = PROPERTY_HINT_NONE;
		String			hint_string;
		uint32_t		usage = PROPERTY_USAGE_DEFAULT;

		PropertyInfo() = default;
		PropertyInfo(Variant::Type p_type, const StringName &p_name, PropertyHint p_hint = PROPERTY_HINT_NONE,
				const String &p_hint_string = String(), uint32_t p_usage = PROPERTY_USAGE_DEFAULT,
				const StringName &p_class_name = StringName())
			: type(p_type), name(p_name), class_name(p_class_name), hint(p_hint), hint_string(p_hint_string), usage(p_usage)
		{
		}
		// Takes the engine's own type enumeration, so that a VARIANT_TYPE constant can be passed
		// without a cast. The conversion keeps the number, so both enumerations must agree.
		PropertyInfo(GDExtensionVariantType p_type, const StringName &p_name, PropertyHint p_hint = PROPERTY_HINT_NONE,
				const String &p_hint_string = String(), uint32_t p_usage = PROPERTY_USAGE_DEFAULT,
				const StringName &p_class_name = StringName())
			: PropertyInfo(static_cast<Variant::Type>(p_type), p_name, p_hint, p_hint_string, p_usage, p_class_name)
		{
		}

		// The engine's record, pointing into this one (valid while it lives).
		GDExtensionPropertyInfo	to_engine() const
		{
			// Filled by position in the engine's field order, where class_name comes before hint,
			// unlike in the constructors. The casts are needed because the engine's record holds
			// non-const pointers.
			return { static_cast<GDExtensionVariantType>(type), const_cast<void *>(name._native_ptr()),
				const_cast<void *>(class_name._native_ptr()), hint, const_cast<void *>(hint_string._native_ptr()), usage };
		}
	};

	// A signal (or method) description: its name and arguments.
	struct MethodInfo
	{
		StringName					name;
		LocalVector<PropertyInfo>	arguments;

		MethodInfo() = default;
		// Arguments are appended in the order given; with none, the list stays empty.
		template <class... A>
		explicit MethodInfo(const StringName &p_name, const A &...p_arguments) : name(p_name)
		{
			(arguments.push_back(p_arguments), ...);
		}
	};
}
