// Callable and Signal.
//
// A Callable is a method of an object (called by name), a custom callable
// made by an extension (callable_custom_create2), or another Callable with
// bound arguments. Bound arguments follow the caller's; when binds are
// chained the outer ones come first, as the engine's class reference says
// ("read from right to left"): c.bind(a).bind(b) called with (x) calls c
// with (x, b, a).
#pragma once

#include "standin/variant.hpp"

namespace standin
{
	class Callable
	{
	public:
		Callable();
		Callable(const Callable &p_other);
		Callable(Callable &&p_other) noexcept;
		~Callable();
		Callable	&operator=(const Callable &p_other);
		Callable	&operator=(Callable &&p_other) noexcept;
		Callable(const Object *p_object, const StringName &p_method);
		static Callable	custom(const GDExtensionCallableCustomInfo2 &p_info);

		Callable		bind(std::vector<Variant> p_arguments) const;

		bool			is_null() const;
		// Not null, and its object (when it has one) still alive.
		bool			is_valid() const;
		bool			is_custom() const;
		uint64_t		get_object_id() const;
		Object			*get_object() const;
		StringName		get_method() const;
		// The user data of a custom callable made with this token, else null.
		void			*get_custom_userdata(void *p_token) const;

		Variant			callp(const Variant **p_arguments, int p_count, CallError &r_error) const;
		Variant			call(const std::vector<Variant> &p_arguments) const;
		// Queued on the message queue, run at its next flush.
		void			call_deferredp(const Variant **p_arguments, int p_count) const;

		bool			operator==(const Callable &p_other) const;
		bool			operator!=(const Callable &p_other) const { return !(*this == p_other); }
		uint32_t		hash() const;
		String			to_string() const;

		struct Data;

	private:
		Shared<Data>	m_Data;
		uint64_t		m_Reserved = 0;
	};

	static_assert(sizeof(Callable) == godot::api::Callable::kSize);

	class Signal
	{
	public:
		Signal() = default;
		Signal(const Object *p_object, const StringName &p_name);

		uint64_t			get_object_id() const { return m_ObjectId; }
		const StringName	&get_name() const { return m_Name; }
		bool				operator==(const Signal &p_other) const = default;

	private:
		uint64_t	m_ObjectId = 0;
		StringName	m_Name;
	};

	static_assert(sizeof(Signal) == godot::api::Signal::kSize);
}
