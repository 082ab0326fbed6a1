// Callable (method, custom and bound) and Signal.
#include "standin/callable.hpp"

#include "standin/class_db.hpp"
#include "standin/message_queue.hpp"

namespace standin
{
	// One block for all three kinds, shared by the copies of a Callable. Method uses object_id and
	// method, Custom uses info, custom_hash and object_id, and Bound uses inner and binds.
	struct Callable::Data
	{
		enum class Kind { Method, Custom, Bound };

		Kind							kind = Kind::Method;
		// An id rather than a pointer, so a deleted object is noticed at lookup; 0 means no
		// object.
		uint64_t						object_id = 0;
		StringName						method;
		GDExtensionCallableCustomInfo2	info = {};
		uint32_t						custom_hash = 0;
		Callable						inner;
		std::vector<Variant>			binds;

		Data() = default;
		// The destructor hands the userdata to free_func, so a copied block would free it twice.
		Data(const Data &) = delete;
		~Data()
		{
			if (kind == Kind::Custom && info.free_func)
				info.free_func(info.callable_userdata);
		}
	};

	namespace
	{
		uint32_t	mix(uint32_t p_hash, uint64_t p_value)
		{
			// Folds in all eight bytes, lowest first, so the order of successive calls changes the
			// result.
			for (int i = 0; i < 8; ++i)
				p_hash = (p_hash ^ static_cast<uint8_t>(p_value >> (8 * i))) * 0x01000193u;
			return p_hash;
		}
	}

	Callable::Callable() = default;
	Callable::Callable(const Callable &p_other) = default;
	Callable::Callable(Callable &&p_other) noexcept = default;
	Callable::~Callable() = default;
	Callable	&Callable::operator=(const Callable &p_other) = default;
	Callable	&Callable::operator=(Callable &&p_other) noexcept = default;

	Callable::Callable(const Object *p_object, const StringName &p_method)
	{
		Data	&d = m_Data.shared_write();
		d.kind = Data::Kind::Method;
		d.object_id = p_object ? p_object->get_instance_id() : 0;
		d.method = p_method;
	}

	// Takes over the userdata: free_func runs when the last copy of this Callable goes. Without a
	// hash_func the hash comes from call_func and userdata, the same two values operator==
	// compares when there is no equal_func.
	Callable	Callable::custom(const GDExtensionCallableCustomInfo2 &p_info)
	{
		Callable	c;
		Data		&d = c.m_Data.shared_write();
		d.kind = Data::Kind::Custom;
		d.info = p_info;
		d.object_id = p_info.object_id;
		// The engine asks for the hash once and keeps it.
		d.custom_hash = p_info.hash_func ? p_info.hash_func(p_info.callable_userdata)
				: mix(mix(0x811C9DC5u, reinterpret_cast<uint64_t>(p_info.call_func)), reinterpret_cast<uint64_t>(p_info.callable_userdata));
		return c;
	}

	// Wraps this Callable instead of changing it. Binding x and then y and calling with a passes
	// (a, y) to the inner one, which passes (a, y, x) to the target.
	Callable	Callable::bind(std::vector<Variant> p_arguments) const
	{
		if (p_arguments.empty())
			return *this;
		Callable	c;
		Data		&d = c.m_Data.shared_write();
		d.kind = Data::Kind::Bound;
		d.inner = *this;
		d.binds = std::move(p_arguments);
		return c;
	}

	// Only a missing block, or a Method without object id or name, is null. A Bound one around a
	// null Callable is not null itself, but is_valid() fails for it.
	bool	Callable::is_null() const
	{
		const Data	*d = m_Data.read();
		return !d || (d->kind == Data::Kind::Method && (d->object_id == 0 || d->method.is_empty()));
	}

	bool	Callable::is_custom() const
	{
		return m_Data.read() && m_Data.read()->kind == Data::Kind::Custom;
	}

	bool	Callable::is_valid() const
	{
		if (is_null())
			return false;
		const Data	&d = *m_Data.read();
		switch (d.kind)
		{
		case Data::Kind::Method:
		{
			// Looked up afresh each time, so this turns false once the object is gone.
			Object	*object = ObjectDB::get_instance(d.object_id);
			return object && object->has_method(d.method);
		}
		case Data::Kind::Custom:
			// An object id of 0 means the custom callable is tied to no object, and only its own
			// is_valid_func decides; without one it counts as valid.
			if (d.object_id && !ObjectDB::is_valid(d.object_id))
				return false;
			return !d.info.is_valid_func || d.info.is_valid_func(d.info.callable_userdata);
		case Data::Kind::Bound:
			return d.inner.is_valid();
		}
		return false;
	}

	uint64_t	Callable::get_object_id() const
	{
		const Data	*d = m_Data.read();
		if (!d)
			return 0;
		// Follows nested binds down to the Callable that holds the target.
		return d->kind == Data::Kind::Bound ? d->inner.get_object_id() : d->object_id;
	}

	Object	*Callable::get_object() const
	{
		return ObjectDB::get_instance(get_object_id());
	}

	StringName	Callable::get_method() const
	{
		const Data	*d = m_Data.read();
		if (!d)
			return StringName();
		if (d->kind == Data::Kind::Bound)
			return d->inner.get_method();
		return d->kind == Data::Kind::Method ? d->method : StringName();
	}

	// Gives the userdata only for the token the callable was made with, so one extension does not
	// read another's data as its own.
	void	*Callable::get_custom_userdata(void *p_token) const
	{
		const Data	*d = m_Data.read();
		if (!d || d->kind != Data::Kind::Custom || d->info.token != p_token)
			return nullptr;
		return d->info.callable_userdata;
	}

	Variant	Callable::callp(const Variant **p_arguments, int p_count, CallError &r_error) const
	{
		// Reset first, so an error left from an earlier call is not taken for this one's.
		r_error = { GDEXTENSION_CALL_OK, 0, 0 };
		const Data	*d = m_Data.read();
		if (!d || is_null())
		{
			r_error.error = GDEXTENSION_CALL_ERROR_INSTANCE_IS_NULL;
			return Variant();
		}
		switch (d->kind)
		{
		case Data::Kind::Method:
		{
			Object	*object = ObjectDB::get_instance(d->object_id);
			if (!object)
			{
				r_error.error = GDEXTENSION_CALL_ERROR_INSTANCE_IS_NULL;
				return Variant();
			}
			return object->callp(d->method, p_arguments, p_count, r_error);
		}
		case Data::Kind::Custom:
		{
			// Checks the object and is_valid_func before handing the userdata to call_func.
			if (!is_valid())
			{
				r_error.error = GDEXTENSION_CALL_ERROR_INSTANCE_IS_NULL;
				return Variant();
			}
			// Already a constructed nil, so there is a proper value to return even if call_func
			// writes nothing.
			Variant	result;
			d->info.call_func(d->info.callable_userdata, reinterpret_cast<const GDExtensionConstVariantPtr *>(p_arguments),
					p_count, &result, &r_error);
			return result;
		}
		case Data::Kind::Bound:
		{
			// The caller's arguments, then the bound ones.
			std::vector<const Variant *>	all(p_arguments, p_arguments + p_count);
			// Passes pointers to the stored values, which stay in the shared block, so nothing is
			// copied.
			for (const Variant &bound : d->binds)
				all.push_back(&bound);
			return d->inner.callp(all.data(), static_cast<int>(all.size()), r_error);
		}
		}
		return Variant();
	}

	Variant	Callable::call(const std::vector<Variant> &p_arguments) const
	{
		std::vector<const Variant *>	pointers;
		for (const Variant &argument : p_arguments)
			pointers.push_back(&argument);
		// Stays local, so a failed call cannot be told from one that returns nil; use callp where
		// that matters.
		CallError	error;
		return callp(pointers.data(), static_cast<int>(pointers.size()), error);
	}

	void	Callable::call_deferredp(const Variant **p_arguments, int p_count) const
	{
		// Copies the values because the caller's pointers may be gone when the queue runs the
		// call.
		std::vector<Variant>	arguments;
		for (int i = 0; i < p_count; ++i)
			arguments.push_back(*p_arguments[i]);
		MessageQueue::push(*this, std::move(arguments));
	}

	bool	Callable::operator==(const Callable &p_other) const
	{
		const Data	*a = m_Data.read();
		const Data	*b = p_other.m_Data.read();
		// All null callables are equal, whatever they hold. Past this point both blocks exist.
		if (is_null() || p_other.is_null())
			return is_null() && p_other.is_null();
		if (a == b)
			return true;
		if (a->kind != b->kind)
			return false;
		switch (a->kind)
		{
		case Data::Kind::Method:
			return a->object_id == b->object_id && a->method == b->method;
		case Data::Kind::Custom:
			// Comparing call_func first means equal_func sees only userdata that belongs to the
			// same call function.
			if (a->info.call_func != b->info.call_func)
				return false;
			if (a->info.equal_func)
				return a->info.equal_func(a->info.callable_userdata, b->info.callable_userdata) != 0;
			return a->info.callable_userdata == b->info.callable_userdata;
		case Data::Kind::Bound:
			return a->inner == b->inner && a->binds == b->binds;
		}
		return false;
	}

	// Follows operator==: null callables give 0, and a bound one starts from the inner hash and
	// mixes in its arguments in order.
	uint32_t	Callable::hash() const
	{
		const Data	*d = m_Data.read();
		if (!d || is_null())
			return 0;
		switch (d->kind)
		{
		case Data::Kind::Method:
			return mix(d->method.hash(), d->object_id);
		case Data::Kind::Custom:
			return d->custom_hash;
		case Data::Kind::Bound:
		{
			uint32_t	h = d->inner.hash();
			for (const Variant &bound : d->binds)
				h = mix(h, bound.hash());
			return h;
		}
		}
		return 0;
	}

	String	Callable::to_string() const
	{
		const Data	*d = m_Data.read();
		if (!d || is_null())
			return String("null::null");
		switch (d->kind)
		{
		case Data::Kind::Method:
		{
			Object	*object = ObjectDB::get_instance(d->object_id);
			// A deleted object still prints its method, as "null::name".
			return (object ? object->get_class_name().string() : String("null")) + String("::") + d->method.string();
		}
		case Data::Kind::Custom:
			if (d->info.to_string_func)
			{
				GDExtensionBool	valid = 0;
				String			text;
				d->info.to_string_func(d->info.callable_userdata, &valid, &text);
				// The text counts only if the function sets valid; otherwise the general name
				// below is used.
				if (valid)
					return text;
			}
			return String("<CallableCustom>");
		case Data::Kind::Bound:
			// Bound arguments do not show in the text.
			return d->inner.to_string();
		}
		return String();
	}

	// Keeps the object's id, as Callable does, with 0 for a null object.
	Signal::Signal(const Object *p_object, const StringName &p_name)
		: m_ObjectId(p_object ? p_object->get_instance_id() : 0), m_Name(p_name)
	{
	}
}
