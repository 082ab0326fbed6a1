// The shared tables as C++ constants, for the bindings and the stand-in.
//
// Every row of api_hashes.inc becomes a struct, reached as api::Class::method,
// api::Type::method, api::Type::ctor_name or api::utility::function, with its
// names, signature and value (kClassName or kTypeName, kName, kSignature,
// kHash or kIndex, kType for built-ins); every built-in type of builtin_types.inc gets
// api::Type::kVariantType and api::Type::kSize. Code never writes a hash or
// an index itself: it names the row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "godot/gdextension_abi.h"

namespace godot::api
{
	// Our value of a signature: FNV-1a 32 over its bytes.
	constexpr uint32_t signature_hash(const char *p_signature)
	{
		uint32_t	hash = 0x811C9DC5u;
		for (; *p_signature; ++p_signature)
			hash = (hash ^ static_cast<uint8_t>(*p_signature)) * 0x01000193u;
		return hash;
	}

#define QW_GODOT_BUILTIN_TYPE(m_type, m_enum, m_size)                                            \
	namespace m_type                                                                               \
	{                                                                                              \
		inline constexpr GDExtensionVariantType	kVariantType = GDEXTENSION_VARIANT_TYPE_##m_enum; \
		inline constexpr size_t					kSize = m_size;                                    \
		inline constexpr const char				*kName = #m_type;                                  \
	}
#include "godot/builtin_types.inc"

	inline constexpr size_t	kVariantSize = QW_GODOT_VARIANT_SIZE;

	// The engine's name of each variant type ("Nil", "bool", ..., "PackedVector4Array").
	inline constexpr const char	*kVariantTypeNames[GDEXTENSION_VARIANT_TYPE_VARIANT_MAX] = {
#define QW_GODOT_VARIANT_TYPE(m_enum, m_name) m_name,
#include "godot/variant_types.inc"
	};
	constexpr const char	*variant_type_name(GDExtensionVariantType p_type)
	{
		return p_type >= 0 && p_type < GDEXTENSION_VARIANT_TYPE_VARIANT_MAX ? kVariantTypeNames[p_type] : "";
	}

#define QW_GODOT_METHOD(m_class, m_method, m_signature, m_hash) \
	namespace m_class                                             \
	{                                                             \
		struct m_method                                           \
		{                                                         \
			static constexpr const char	*kClassName = #m_class;   \
			static constexpr const char	*kName = #m_method;        \
			static constexpr const char	*kSignature = m_signature; \
			static constexpr uint32_t	kHash = m_hash;            \
		};                                                        \
	}
#define QW_GODOT_BUILTIN_METHOD(m_type, m_method, m_signature, m_hash)   \
	namespace m_type                                                     \
	{                                                                    \
		struct m_method                                                  \
		{                                                                \
			static constexpr GDExtensionVariantType	kType = kVariantType; \
			static constexpr const char	*kTypeName = #m_type;            \
			static constexpr const char	*kName = #m_method;               \
			static constexpr const char	*kSignature = m_signature;        \
			static constexpr uint32_t	kHash = m_hash;                   \
		};                                                               \
	}
#define QW_GODOT_BUILTIN_CONSTRUCTOR(m_type, m_name, m_signature, m_index) \
	namespace m_type                                                       \
	{                                                                      \
		struct ctor_##m_name                                               \
		{                                                                  \
			static constexpr GDExtensionVariantType	kType = kVariantType;   \
			static constexpr const char	*kSignature = m_signature;          \
			static constexpr int32_t	kIndex = m_index;                   \
		};                                                                 \
	}
#define QW_GODOT_UTILITY(m_function, m_signature, m_hash)         \
	namespace utility                                             \
	{                                                             \
		struct m_function                                         \
		{                                                         \
			static constexpr const char	*kName = #m_function;      \
			static constexpr const char	*kSignature = m_signature; \
			static constexpr uint32_t	kHash = m_hash;            \
		};                                                        \
	}
#include "godot/api_hashes.inc"

	inline constexpr bool	kHashesFromEngine = QW_GODOT_API_HASHES_FROM_ENGINE != 0;
}
