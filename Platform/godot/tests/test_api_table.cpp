// The shared method table: our numbers are the hashes of the signatures.
// (Constructor indices are ranks, which the generator's own test checks.)
#include <gtest/gtest.h>

#include "godot/api.hpp"

#define QW_GODOT_METHOD(m_class, m_method, m_signature, m_hash) \
	static_assert(godot::api::kHashesFromEngine || godot::api::signature_hash(m_signature) == m_hash, #m_class "::" #m_method);
#define QW_GODOT_BUILTIN_METHOD(m_type, m_method, m_signature, m_hash) \
	static_assert(godot::api::kHashesFromEngine || godot::api::signature_hash(m_signature) == m_hash, #m_type "::" #m_method);
#define QW_GODOT_BUILTIN_CONSTRUCTOR(m_type, m_name, m_signature, m_index)
#define QW_GODOT_UTILITY(m_function, m_signature, m_hash) \
	static_assert(godot::api::kHashesFromEngine || godot::api::signature_hash(m_signature) == m_hash, #m_function);
#include "godot/api_hashes.inc"

TEST(GodotApiTable, RowsNameTheirTypesAndValues)
{
	namespace api = godot::api;
	EXPECT_STREQ(api::Object::connect::kClassName, "Object");
	EXPECT_STREQ(api::Object::connect::kName, "connect");
	EXPECT_EQ(api::String::begins_with::kType, GDEXTENSION_VARIANT_TYPE_STRING);
	EXPECT_EQ(api::String::ctor_from_string_name::kIndex, 2);
	EXPECT_EQ(api::PackedVector4Array::kVariantType, GDEXTENSION_VARIANT_TYPE_PACKED_VECTOR4_ARRAY);
	// FNV-1a 32 of the empty text is its offset basis.
	EXPECT_EQ(api::signature_hash(""), 0x811C9DC5u);
}
