// StringName, NodePath and RID.
#include "godot/core/engine_call.hpp"
#include "godot/variant/node_path.hpp"
#include "godot/variant/rid.hpp"
#include "godot/variant/string.hpp"
#include "godot/variant/string_name.hpp"

namespace godot
{
	using internal::builtin_call;

	// Wraps three small engine identifiers: interned names, node paths and resource ids.
	// Constructors taking text build the engine value directly in m_Opaque, and C strings meant
	// for a NodePath become a String first. Equality and ordering run through the engine's
	// operators, with both operand types fixed at compile time.
	GODOT_BUILTIN_CLASS_IMPL(StringName)

	StringName::StringName(const char *p_latin1)
	{
		// The false tells the engine that the characters are not static, so it copies them and
		// p_latin1 need not outlive the call.
		internal::gdextension.string_name_new_with_latin1_chars(m_Opaque, p_latin1 ? p_latin1 : "", false);
	}

	StringName::StringName(const String &p_text)
	{
		internal::construct<api::StringName::ctor_from_string>(m_Opaque, { p_text._native_ptr() });
	}

	bool	StringName::is_empty() const
	{
		// Compares against a freshly built empty name, so each test costs a construction and an
		// engine comparison.
		return *this == StringName();
	}

	uint32_t	StringName::hash() const
	{
		return static_cast<uint32_t>(builtin_call<api::StringName::hash, int64_t>(m_Opaque));
	}

	bool	StringName::operator==(const StringName &p_other) const
	{
		return internal::compare<GDEXTENSION_VARIANT_OP_EQUAL, GDEXTENSION_VARIANT_TYPE_STRING_NAME, GDEXTENSION_VARIANT_TYPE_STRING_NAME>(m_Opaque, p_other.m_Opaque);
	}

	bool	StringName::operator<(const StringName &p_other) const
	{
		return internal::compare<GDEXTENSION_VARIANT_OP_LESS, GDEXTENSION_VARIANT_TYPE_STRING_NAME, GDEXTENSION_VARIANT_TYPE_STRING_NAME>(m_Opaque, p_other.m_Opaque);
	}

	GODOT_BUILTIN_CLASS_IMPL(NodePath)

	NodePath::NodePath(const char *p_latin1) : NodePath(String(p_latin1))
	{
	}

	NodePath::NodePath(const String &p_path)
	{
		internal::construct<api::NodePath::ctor_from_string>(m_Opaque, { p_path._native_ptr() });
	}

	bool		NodePath::is_empty() const { return builtin_call<api::NodePath::is_empty, bool>(m_Opaque); }
	// Counts node names only, not property subnames: "Arm/Hand:position" gives 2, so get_name()
	// takes 0 or 1 there.
	int64_t		NodePath::get_name_count() const { return builtin_call<api::NodePath::get_name_count, int64_t>(m_Opaque); }
	StringName	NodePath::get_name(int64_t p_index) const { return builtin_call<api::NodePath::get_name, StringName>(m_Opaque, p_index); }

	bool	NodePath::operator==(const NodePath &p_other) const
	{
		return internal::compare<GDEXTENSION_VARIANT_OP_EQUAL, GDEXTENSION_VARIANT_TYPE_NODE_PATH, GDEXTENSION_VARIANT_TYPE_NODE_PATH>(m_Opaque, p_other.m_Opaque);
	}

	GODOT_BUILTIN_CLASS_IMPL(RID)

	bool	RID::is_valid() const { return builtin_call<api::RID::is_valid, bool>(m_Opaque); }
	// Id 0 means no resource. is_valid() tests just that, so the id of a resource that has since
	// been freed still passes.
	int64_t	RID::get_id() const { return builtin_call<api::RID::get_id, int64_t>(m_Opaque); }

	bool	RID::operator==(const RID &p_other) const
	{
		return internal::compare<GDEXTENSION_VARIANT_OP_EQUAL, GDEXTENSION_VARIANT_TYPE_RID, GDEXTENSION_VARIANT_TYPE_RID>(m_Opaque, p_other.m_Opaque);
	}

	bool	RID::operator<(const RID &p_other) const
	{
		return internal::compare<GDEXTENSION_VARIANT_OP_LESS, GDEXTENSION_VARIANT_TYPE_RID, GDEXTENSION_VARIANT_TYPE_RID>(m_Opaque, p_other.m_Opaque);
	}
}
