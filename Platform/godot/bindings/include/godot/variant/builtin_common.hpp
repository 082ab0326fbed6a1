// What every built-in wrapper shares: the engine's bytes, kept opaque
// (sized by builtin_types.inc), and the special members, which go through
// the engine's constructors and destructor. Moves take the bytes and leave
// an empty value: the engine's built-ins do not point into themselves.
#pragma once

#include <cstring>
#include <utility>

#include "godot/core/builtin_ptrcall.hpp"

namespace godot::internal
{
	// Supplies the shared body of the built-in wrappers as a pair of macros: one declares the
	// storage and special members inside a class, the other defines those members in its source
	// file. Each wrapper owns one engine value in its byte buffer: the constructors have the
	// engine build it there, and the destructor has the engine destroy it. The tag type selects
	// the one constructor that skips the engine, for callers that have the engine fill the buffer
	// afterwards through _native_ptr().
	struct Uninitialized {};
	// Passing this tag leaves the buffer zeroed with no value built in it. The destructor runs on
	// it all the same, so a value has to be constructed there first.
	inline constexpr Uninitialized	kUninitialized{};
}

// Ends in a private section, so a class using it must write public: again before its own methods.
// In the definitions below, move construction rebuilds the source as empty without destroying it,
// since its bytes now belong to the new object. Copy assignment destroys the old value before
// copying, so without the self check it would copy from a destroyed one. Move assignment swaps the
// bytes: the source ends up with the target's former value, and its destructor releases that.
#define GODOT_BUILTIN_CLASS(m_class)                                                        \
public:                                                                                     \
	static constexpr GDExtensionVariantType	kVariantType = ::godot::api::m_class::kVariantType; \
	m_class();                                                                              \
	m_class(const m_class &p_other);                                                        \
	m_class(m_class &&p_other) noexcept;                                                    \
	~m_class();                                                                             \
	m_class	&operator=(const m_class &p_other);                                             \
	m_class	&operator=(m_class &&p_other) noexcept;                                         \
	/* Storage the engine constructs into (conversions from Variant). */                  \
	explicit m_class(::godot::internal::Uninitialized) {}                                   \
	const void	*_native_ptr() const { return m_Opaque; }                                     \
	void		*_native_ptr() { return m_Opaque; }                                           \
                                                                                            \
private:                                                                                    \
	alignas(8) uint8_t	m_Opaque[::godot::api::m_class::kSize] = {};

// In the class's source file.
#define GODOT_BUILTIN_CLASS_IMPL(m_class)                                                              \
	m_class::m_class() { ::godot::internal::construct<::godot::api::m_class::ctor_empty>(m_Opaque); } \
	m_class::m_class(const m_class &p_other)                                                           \
	{                                                                                                  \
		::godot::internal::construct<::godot::api::m_class::ctor_copy>(m_Opaque, { p_other.m_Opaque });   \
	}                                                                                                  \
	m_class::m_class(m_class &&p_other) noexcept                                                       \
	{                                                                                                  \
		std::memcpy(m_Opaque, p_other.m_Opaque, sizeof(m_Opaque));                                    \
		::godot::internal::construct<::godot::api::m_class::ctor_empty>(p_other.m_Opaque);            \
	}                                                                                                  \
	m_class::~m_class() { ::godot::internal::destruct(kVariantType, m_Opaque); }                       \
	m_class	&m_class::operator=(const m_class &p_other)                                                \
	{                                                                                                  \
		if (this != &p_other)                                                                          \
		{                                                                                              \
			::godot::internal::destruct(kVariantType, m_Opaque);                                      \
			::godot::internal::construct<::godot::api::m_class::ctor_copy>(m_Opaque, { p_other.m_Opaque }); \
		}                                                                                              \
		return *this;                                                                                  \
	}                                                                                                  \
	m_class	&m_class::operator=(m_class &&p_other) noexcept                                            \
	{                                                                                                  \
		if (this != &p_other)                                                                          \
			for (size_t i = 0; i < sizeof(m_Opaque); ++i)                                              \
				std::swap(m_Opaque[i], p_other.m_Opaque[i]);                                           \
		return *this;                                                                                  \
	}
