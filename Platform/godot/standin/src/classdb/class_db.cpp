// The class database: records, look-ups, instantiation and the extension
// classes' registration and unregistration.
#include "standin/class_db.hpp"

#include <unordered_map>

#include "standin/error_log.hpp"

namespace standin
{
	namespace
	{
		// The key of one cached virtual look-up. The name is held as an address, so equality
		// compares identities rather than text, and the method hash is part of the key because one
		// name may be asked for with different hashes.
		struct VirtualKey
		{
			const ClassInfo	*cls;
			const void		*name;
			uint32_t		hash;
			bool			operator==(const VirtualKey &) const = default;
		};
		struct VirtualKeyHash
		{
			size_t	operator()(const VirtualKey &k) const
			{
				// The shift keeps the two pointer hashes from cancelling: for equal values of 8 a
				// plain XOR gives 0, while 8 ^ 16 gives 24. It also makes swapped pointers hash
				// differently. Collisions cost time but not correctness, since operator== compares
				// the whole key.
				return std::hash<const void *>()(k.cls) ^ (std::hash<const void *>()(k.name) << 1) ^ k.hash;
			}
		};

		// The state shared by all of ClassDB. The shared mutex covers the class map, the order
		// list, the singletons and the member lists inside the records, with readers sharing it
		// and writers taking it alone. The second mutex covers the cache of virtuals. Where both
		// are held, as in unregistration, the shared mutex is taken first; keep that order, or two
		// threads can deadlock.
		struct Registry
		{
			std::shared_mutex														lock;
			std::unordered_map<StringName, ClassInfo *, StringNameHash>			classes;
			std::vector<ClassInfo *>												order;	// retired ones too
			std::unordered_map<StringName, Object *, StringNameHash>				singletons;
			std::mutex																virtual_lock;
			std::unordered_map<VirtualKey, GDExtensionClassCallVirtual, VirtualKeyHash>	virtuals;
		};

		Registry	&registry()
		{
			// A function-local static is initialised once even when threads race here. The heap
			// object is never deleted, so no destructor runs at exit while late callers still hold
			// records.
			static Registry	*r = new Registry();	// records outlive every user
			return *r;
		}

		// True on the thread that is running the one-time registration. Being thread-local, it
		// lets that thread skip the once-guard while other threads still wait there for
		// registration to finish.
		thread_local bool	t_registering = false;

		// An extension method as the engine reaches it.
		class ExtensionMethodBind : public MethodBind
		{
		public:
			void							*userdata = nullptr;
			GDExtensionClassMethodCall		call_func = nullptr;
			GDExtensionClassMethodPtrCall	ptrcall_func = nullptr;

			void	ptrcall(Object *p_object, const void *const *p_arguments, void *r_return) const override
			{
				// A static method gets a null instance and p_object is not touched. Otherwise
				// p_object must be non-null: unlike the Variant path, this one does not go through
				// the checks in MethodBind::call.
				void	*instance = is_static ? nullptr : p_object->get_extension_instance();
				ptrcall_func(userdata, instance, reinterpret_cast<const GDExtensionConstTypePtr *>(p_arguments), r_return);
			}

		protected:
			Variant	call_checked(Object *p_object, const Variant **p_arguments, int p_count, CallError &r_error) const override
			{
				// Starts as nil, so a method that writes no result returns nil. Likewise
				// MethodBind::call has already set the error to OK, so an extension that reports
				// nothing counts as having succeeded.
				Variant	result;
				void	*instance = is_static ? nullptr : p_object->get_extension_instance();
				call_func(userdata, instance, reinterpret_cast<const GDExtensionConstVariantPtr *>(p_arguments), p_count, &result, &r_error);
				return result;
			}
		};

		// Gives the spelling of a type inside a signature string. NIL stands for "any Variant"
		// here, not for "no value"; a missing return value is written as "void" by
		// register_extension_method. An object without a class name is spelled "Object".
		std::string	signature_type(const PropertyRecord &p_property)
		{
			if (p_property.type == Variant::NIL)
				return "Variant";
			if (p_property.type == Variant::OBJECT)
				return p_property.class_name.is_empty() ? "Object" : p_property.class_name.utf8();
			return Variant::get_type_name(p_property.type).utf8();
		}

		// Turns the C description of a property, argument or return value into a record. The name,
		// class name and hint string are optional pointers: a null one leaves the record's default
		// in place.
		PropertyRecord	record_of(const GDExtensionPropertyInfo &p_info)
		{
			PropertyRecord	r;
			r.type = static_cast<Variant::Type>(p_info.type);
			if (p_info.name)
				r.name = *static_cast<const StringName *>(p_info.name);
			if (p_info.class_name)
				r.class_name = *static_cast<const StringName *>(p_info.class_name);
			r.hint = p_info.hint;
			if (p_info.hint_string)
				r.hint_string = *static_cast<const String *>(p_info.hint_string);
			r.usage = p_info.usage;
			return r;
		}

		// The library's own registered (active) extension class, else an error.
		ClassInfo	*own_extension_class(Registry &r, void *p_library, const StringName &p_class, const char *p_what)
		{
			// Takes no lock itself, so the caller must hold the registry's lock. An unknown name,
			// a native class and another library's class all end in the same error, and retired
			// classes are not found because they have left the map.
			const auto	it = r.classes.find(p_class);
			if (it == r.classes.end() || !it->second->is_extension || it->second->library != p_library)
			{
				STANDIN_ERROR(std::string(p_what) + ": class '" + p_class.utf8() + "' is not an extension class of this library.");
				return nullptr;
			}
			return it->second;
		}
	}

	// Walks up from this class itself, so a class inherits from itself. Records are compared by
	// address, which means a retired record and a later class of the same name count as different
	// classes.
	bool	ClassInfo::inherits(const ClassInfo *p_class) const
	{
		for (const ClassInfo *c = this; c; c = c->parent)
			if (c == p_class)
				return true;
		return false;
	}

	// A native class returns itself. For an extension class the walk passes over extension
	// parents: with C on B on native A, both C and B give A.
	const ClassInfo	*ClassInfo::nearest_native() const
	{
		const ClassInfo	*c = this;
		while (c && c->is_extension)
			c = c->parent;
		return c;
	}

	Variant	MethodBind::call(Object *p_object, const Variant **p_arguments, int p_count, CallError &r_error) const
	{
		// Set first because every later path, including those through call_checked, may leave it
		// as it is to mean success.
		r_error = { GDEXTENSION_CALL_OK, 0, 0 };
		// A non-static call needs an object of the owner's class. An object of an unrelated class
		// is refused with the same error as a null one, before any code can treat it as the wrong
		// type.
		if (!is_static && (!p_object || (owner && !p_object->is_class_info(owner))))
		{
			r_error.error = GDEXTENSION_CALL_ERROR_INSTANCE_IS_NULL;
			return Variant();
		}
		// Extension calls leave before the counting below, so the argument count reaches the
		// extension unchanged and checking it is the extension's part.
		if (owner && owner->is_extension)
			return call_checked(p_object, p_arguments, p_count, r_error);	// the extension fills its defaults
		const int	declared = static_cast<int>(arguments.size());
		// Defaults belong to the last arguments. Three declared arguments with one default need
		// two from the caller.
		const int	required = declared - static_cast<int>(defaults.size());
		if (p_count < required)
		{
			r_error = { GDEXTENSION_CALL_ERROR_TOO_FEW_ARGUMENTS, 0, required };
			return Variant();
		}
		// A vararg method has its fixed arguments checked above but no upper limit. It must branch
		// off before the next test, which would refuse its extra arguments.
		if (is_vararg)
			return call_checked(p_object, p_arguments, p_count, r_error);
		if (p_count > declared)
		{
			r_error = { GDEXTENSION_CALL_ERROR_TOO_MANY_ARGUMENTS, 0, declared };
			return Variant();
		}
		std::vector<const Variant *>	all(p_arguments, p_arguments + p_count);
		// Fills the missing tail. With three declared, one default and two passed, i is 2 and
		// required is 2, so defaults[0] is added. The index can't go below zero because p_count is
		// at least required here. Only pointers are gathered; the values stay with the caller and
		// in defaults.
		for (int i = p_count; i < declared; ++i)
			all.push_back(&defaults[static_cast<size_t>(i - required)]);
		return call_checked(p_object, all.data(), declared, r_error);
	}

	std::shared_mutex	&ClassDB::lock()
	{
		return registry().lock;
	}

	// Adds a native class under the exclusive lock. A duplicate name or an absent parent ends the
	// process, so parents must be registered before their children. A null parent name makes a
	// root class, and a null creator makes a class that instantiate refuses.
	ClassInfo	*ClassDB::register_native(const char *p_name, const char *p_parent, Object *(*p_creator)(), void (*p_notify)(Object *, int))
	{
		Registry						&r = registry();
		std::unique_lock<std::shared_mutex>	guard(r.lock);
		const StringName				name(p_name);
		if (r.classes.count(name))
			abort_registration(std::string("native class '") + p_name + "' is registered twice");
		ClassInfo	*parent = nullptr;
		if (p_parent)
		{
			const auto	it = r.classes.find(StringName(p_parent));
			if (it == r.classes.end())
				abort_registration(std::string("native class '") + p_name + "' needs its parent '" + p_parent + "' registered first");
			parent = it->second;
		}
		ClassInfo	*info = new ClassInfo();
		info->name = name;
		info->parent = parent;
		info->creator = p_creator;
		info->notify = p_notify;
		r.classes.emplace(name, info);
		r.order.push_back(info);
		return info;
	}

	// Looks up a native class that has to exist, running the registration first if needed. On the
	// registering thread that step is skipped, since entering std::call_once again from inside its
	// own callable would never finish. There the class must therefore have been registered
	// already.
	const ClassInfo	*find_native_class(const char *p_name)
	{
		if (!t_registering)
			register_standin_classes();
		const ClassInfo	*info = ClassDB::find(StringName(p_name));
		if (!info || info->is_extension)
			abort_registration(std::string("no native class '") + p_name + "'");
		return info;
	}

	void	register_standin_classes_once();

	void	register_standin_classes()
	{
		// The first caller runs the registration and concurrent callers block until it is done, so
		// nobody returns from here to a half-filled database.
		static std::once_flag	once;
		std::call_once(once, [] {
			t_registering = true;
			register_standin_classes_once();
			t_registering = false;
		});
	}

	// The lock is released on return, yet the pointer stays usable: unregistering takes a record
	// out of the map and marks it retired but does not delete it.
	const ClassInfo	*ClassDB::find(const StringName &p_name)
	{
		Registry							&r = registry();
		std::shared_lock<std::shared_mutex>	guard(r.lock);
		const auto	it = r.classes.find(p_name);
		return it == r.classes.end() ? nullptr : it->second;
	}

	// An unknown class and a root class both give an empty name, so the result alone doesn't tell
	// them apart.
	StringName	ClassDB::get_parent_class(const StringName &p_name)
	{
		const ClassInfo	*info = find(p_name);
		return info && info->parent ? info->parent->name : StringName();
	}

	// A class counts as its own parent, because inherits starts at the class itself. If either
	// name is unknown the answer is false.
	bool	ClassDB::is_parent_class(const StringName &p_class, const StringName &p_parent)
	{
		const ClassInfo	*info = find(p_class);
		const ClassInfo	*parent = find(p_parent);
		return info && parent && info->inherits(parent);
	}

	// Inserting each class at the front turns the upward walk around: for C on B on A the chain
	// becomes A, B, C, so inherited properties come first and each class keeps its own order. The
	// results point into the records' vectors, so they last only until a property is added to the
	// class concerned.
	std::vector<const ClassPropertyRecord *>	ClassDB::get_stored_properties(const ClassInfo *p_class)
	{
		std::vector<const ClassInfo *>	chain;
		for (const ClassInfo *c = p_class; c; c = c->parent)
			chain.insert(chain.begin(), c);
		std::vector<const ClassPropertyRecord *>	stored;
		for (const ClassInfo *c : chain)
			for (const ClassPropertyRecord &property : c->properties)
				if ((property.usage & 2) && !property.setter.is_empty())	// PROPERTY_USAGE_STORAGE
					stored.push_back(&property);
		return stored;
	}

	Object	*ClassDB::instantiate(const StringName &p_class)
	{
		const ClassInfo	*info = find(p_class);
		if (!info)
		{
			STANDIN_ERROR("Class '" + p_class.utf8() + "' does not exist.");
			return nullptr;
		}
		// Each kind of class needs its own way to be made: a native one its creator, an extension
		// one its create_instance_func. Testing both here lets the code below call them without a
		// null check.
		if (info->is_virtual || info->is_abstract || (!info->is_extension && !info->creator)
				|| (info->is_extension && !info->extension.create_instance_func))
		{
			STANDIN_ERROR("Class '" + p_class.utf8() + "' can't be instantiated.");
			return nullptr;
		}
		if (!info->is_extension)
		{
			Object	*object = info->creator();
			// Native creators leave this notification to the caller. It is sent once the object is
			// complete.
			object->notification(Object::NOTIFICATION_POSTINITIALIZE);
			return object;
		}
		// The true argument asks the extension to see to the post-initialize notification itself,
		// which is why none is sent on this path. A null result is passed on without a message
		// from here.
		Object	*object = static_cast<Object *>(info->extension.create_instance_func(info->extension.class_userdata, true));
		// The object should carry this very record as its extension class. A mismatch is reported,
		// but the object is still returned.
		if (object && object->get_extension_class() != info)
			STANDIN_ERROR("Extension class '" + p_class.utf8() + "' made an object without its instance set.");
		return object;
	}

	// The nearest class wins, so a method hides one of the same name in a parent. The returned
	// bind is owned through a unique_ptr and does not move when further methods are added to the
	// map.
	const MethodBind	*ClassDB::get_method(const ClassInfo *p_class, const StringName &p_method)
	{
		std::shared_lock<std::shared_mutex>	guard(lock());
		for (const ClassInfo *c = p_class; c; c = c->parent)
		{
			const auto	it = c->methods.find(p_method);
			if (it != c->methods.end())
				return it->second.get();
		}
		return nullptr;
	}

	namespace
	{
		// The record of that name in the class's list or its nearest parent's.
		template <class Record>
		const Record	*find_in_chain(const ClassInfo *p_class, std::vector<Record> ClassInfo::*p_list, const StringName &p_name)
		{
			// The outer loop climbs and the inner one scans a single class, so a derived record
			// hides its parent's, and within one class the earlier record is found. Callers hold
			// the lock during the walk. The result points into a vector, so a later addition to
			// that list may invalidate it.
			for (const ClassInfo *c = p_class; c; c = c->parent)
				for (const Record &r : c->*p_list)
					if (r.name == p_name)
						return &r;
			return nullptr;
		}
	}

	const ClassPropertyRecord	*ClassDB::get_property(const ClassInfo *p_class, const StringName &p_property)
	{
		std::shared_lock<std::shared_mutex>	guard(lock());
		return find_in_chain(p_class, &ClassInfo::properties, p_property);
	}

	const SignalRecord	*ClassDB::get_signal(const ClassInfo *p_class, const StringName &p_signal)
	{
		std::shared_lock<std::shared_mutex>	guard(lock());
		return find_in_chain(p_class, &ClassInfo::signals, p_signal);
	}

	const ConstantRecord	*ClassDB::get_constant(const ClassInfo *p_class, const StringName &p_constant)
	{
		std::shared_lock<std::shared_mutex>	guard(lock());
		return find_in_chain(p_class, &ClassInfo::constants, p_constant);
	}

	// Finds the extension's function for an engine virtual. The name and hash must first match a
	// declaration in a native ancestor, then the cache is tried, and only then is the extension
	// asked. An object without an extension class, an instance or a get_virtual_func gives null
	// without an error.
	GDExtensionClassCallVirtual	ClassDB::get_virtual(const Object *p_object, const StringName &p_name, uint32_t p_hash)
	{
		const ClassInfo	*extension = p_object ? p_object->get_extension_class() : nullptr;
		if (!extension || !p_object->get_extension_instance() || !extension->extension.get_virtual_func)
			return nullptr;
		// Only what a native ancestor declares is asked for.
		bool	declared = false;
		{
			// Scoped so that the registry's lock is gone before the cache's mutex is taken or the
			// extension is called. The search starts at the nearest native class, as extension
			// parents declare no engine virtuals for this purpose.
			std::shared_lock<std::shared_mutex>	guard(lock());
			for (const ClassInfo *c = extension->nearest_native(); c && !declared; c = c->parent)
				for (const VirtualRecord &v : c->virtuals)
					declared = declared || (v.name == p_name && v.hash == p_hash);
		}
		if (!declared)
		{
			STANDIN_ERROR("No engine virtual method '" + p_name.utf8() + "' with hash " + std::to_string(p_hash) + " above class '"
					+ extension->name.utf8() + "'.");
			return nullptr;
		}
		Registry			&r = registry();
		const VirtualKey	key{ extension, p_name.identity(), p_hash };
		{
			std::lock_guard<std::mutex>	guard(r.virtual_lock);
			const auto	it = r.virtuals.find(key);
			// A null function is a valid cached answer: the extension has already said that it
			// doesn't implement this virtual and is not asked again.
			if (it != r.virtuals.end())
				return it->second;
		}
		// Called with neither lock held, so an extension that calls back into ClassDB from here
		// doesn't block on a lock of its own thread. Two threads may both miss and both ask; each
		// then stores its answer under the same key.
		const GDExtensionClassCallVirtual	function = extension->extension.get_virtual_func(extension->extension.class_userdata, &p_name, p_hash);
		std::lock_guard<std::mutex>	guard(r.virtual_lock);
		r.virtuals[key] = function;
		return function;
	}

	std::vector<StringName>	ClassDB::get_extension_classes(void *p_library)
	{
		Registry							&r = registry();
		std::shared_lock<std::shared_mutex>	guard(r.lock);
		std::vector<StringName>				names;
		// Walking the order list rather than the map gives names in registration order. Retired
		// records remain in that list, so they are skipped; a class that was unregistered and
		// registered again appears once.
		for (const ClassInfo *c : r.order)
			if (c->is_extension && !c->retired && c->library == p_library)
				names.push_back(c->name);
		return names;
	}

	// The first object registered under a name stays; a second one is refused with an error and
	// not stored.
	void	ClassDB::register_singleton(const StringName &p_name, Object *p_object)
	{
		Registry						&r = registry();
		std::unique_lock<std::shared_mutex>	guard(r.lock);
		if (r.singletons.count(p_name))
		{
			STANDIN_ERROR("Singleton '" + p_name.utf8() + "' is already registered.");
			return;
		}
		r.singletons[p_name] = p_object;
	}

	void	ClassDB::unregister_singleton(const StringName &p_name)
	{
		Registry						&r = registry();
		std::unique_lock<std::shared_mutex>	guard(r.lock);
		// erase returns the number of entries removed, so zero means the name was unknown. The
		// registry drops its pointer and does not free the object.
		if (!r.singletons.erase(p_name))
			STANDIN_ERROR("Singleton '" + p_name.utf8() + "' is not registered.");
	}

	Object	*ClassDB::get_singleton(const StringName &p_name)
	{
		// The ClassDB singleton is created during registration, so that has to be complete before
		// the search. It must also come before the shared lock is taken, because registration
		// needs the same lock exclusively. Code that runs inside registration must not call this,
		// as it would enter the once-guard again.
		register_standin_classes();
		Registry							&r = registry();
		std::shared_lock<std::shared_mutex>	guard(r.lock);
		const auto	it = r.singletons.find(p_name);
		return it == r.singletons.end() ? nullptr : it->second;
	}

	void	ClassDB::add_method(ClassInfo *p_class, std::unique_ptr<MethodBind> p_method)
	{
		std::unique_lock<std::shared_mutex>	guard(lock());
		// The owner decides how MethodBind::call treats the method: which class the object must
		// have, and whether the defaults are filled in here or by the extension.
		p_method->owner = p_class;
		const StringName	name = p_method->name;
		if (p_class->methods.count(name))
		{
			guard.unlock();
			STANDIN_ERROR("Method '" + p_class->name.utf8() + "::" + name.utf8() + "' is already registered.");
			return;
		}
		p_class->methods.emplace(name, std::move(p_method));
	}

	// Adds an extension class whose parent may be native or another extension class. Checks run
	// from the name to the callbacks, and the first failure supplies the message; nothing is
	// stored until all have passed. A virtual or abstract class may lack create_instance_func, but
	// free_instance_func is required of every class.
	void	ClassDB::register_extension_class(void *p_library, const StringName &p_name, const StringName &p_parent, const GDExtensionClassCreationInfo4 &p_info)
	{
		Registry						&r = registry();
		std::unique_lock<std::shared_mutex>	guard(r.lock);
		std::string						refusal;
		const auto						parent = r.classes.find(p_parent);
		if (p_name.is_empty())
			refusal = "An extension class needs a name.";
		else if (r.classes.count(p_name))
			refusal = "Class '" + p_name.utf8() + "' already exists.";
		else if (parent == r.classes.end())
			refusal = "Parent class name '" + p_parent.utf8() + "' of extension class '" + p_name.utf8() + "' does not exist.";
		else if (!p_info.create_instance_func && !p_info.is_virtual && !p_info.is_abstract)
			refusal = "Extension class '" + p_name.utf8() + "' has no create_instance_func.";
		else if (!p_info.free_instance_func)
			refusal = "Extension class '" + p_name.utf8() + "' has no free_instance_func.";
		if (!refusal.empty())
		{
			// The message is built under the lock but logged after its release, so logging doesn't
			// hold up other threads.
			guard.unlock();
			STANDIN_ERROR(refusal);
			return;
		}
		ClassInfo	*info = new ClassInfo();
		info->name = p_name;
		info->parent = parent->second;
		info->is_extension = true;
		info->is_virtual = p_info.is_virtual;
		info->is_abstract = p_info.is_abstract;
		info->is_exposed = p_info.is_exposed;
		info->is_runtime = p_info.is_runtime;
		info->library = p_library;
		info->extension = p_info;
		// Worked out while the parent iterator is still good: the emplace below may rehash the map
		// and invalidate it.
		info->native_base = parent->second->nearest_native();
		r.classes.emplace(p_name, info);
		r.order.push_back(info);
	}

	void	ClassDB::register_extension_method(void *p_library, const StringName &p_class, const GDExtensionClassMethodInfo &p_info)
	{
		ClassInfo	*info = nullptr;
		{
			// The lock covers the look-up alone. It must be released before add_method takes it
			// exclusively, because a shared_mutex can't be upgraded by the thread that holds it.
			std::shared_lock<std::shared_mutex>	guard(lock());
			info = own_extension_class(registry(), p_library, p_class, "classdb_register_extension_class_method");
		}
		if (!info)
			return;
		if (!p_info.name || !p_info.call_func || !p_info.ptrcall_func)
		{
			STANDIN_ERROR("classdb_register_extension_class_method: a method of '" + p_class.utf8() + "' lacks its name or call functions.");
			return;
		}
		auto	bind = std::make_unique<ExtensionMethodBind>();
		bind->name = *static_cast<const StringName *>(p_info.name);
		bind->userdata = p_info.method_userdata;
		bind->call_func = p_info.call_func;
		bind->ptrcall_func = p_info.ptrcall_func;
		bind->flags = p_info.method_flags;
		bind->is_static = (p_info.method_flags & GDEXTENSION_METHOD_FLAG_STATIC) != 0;
		bind->is_vararg = (p_info.method_flags & GDEXTENSION_METHOD_FLAG_VARARG) != 0;
		// A return value needs both the flag and its description; with either missing, the method
		// is recorded as returning nothing.
		bind->has_return = p_info.has_return_value && p_info.return_value_info;
		if (bind->has_return)
			bind->return_info = record_of(*p_info.return_value_info);
		std::string	arguments;
		for (uint32_t i = 0; i < p_info.argument_count; ++i)
		{
			bind->arguments.push_back(record_of(p_info.arguments_info[i]));
			// Builds the comma-separated type list for the signature, with no comma before the
			// first entry.
			arguments += (i ? "," : "") + signature_type(bind->arguments.back());
		}
		// Defaults fill arguments from the end, so there can't be more of them than arguments.
		// Returning here drops the half-built bind, and the class is unchanged.
		if (p_info.default_argument_count > p_info.argument_count)
		{
			STANDIN_ERROR("classdb_register_extension_class_method: '" + p_class.utf8() + "::" + bind->name.utf8() + "' has more defaults than arguments.");
			return;
		}
		for (uint32_t i = 0; i < p_info.default_argument_count; ++i)
			bind->defaults.push_back(*static_cast<const Variant *>(p_info.default_arguments[i]));
		// Extension methods get our value of their signature, as engine methods do.
		const std::string	signature = p_class.utf8() + "::" + bind->name.utf8() + "(" + arguments + ")->"
				+ (bind->has_return ? signature_type(bind->return_info) : std::string("void"));
		bind->signature = String(signature);
		bind->hash = godot::api::signature_hash(signature.c_str());
		add_method(info, std::move(bind));
	}

	void	ClassDB::register_extension_property(void *p_library, const StringName &p_class, const PropertyRecord &p_property,
				const StringName &p_setter, const StringName &p_getter)
	{
		ClassInfo	*info = nullptr;
		{
			std::shared_lock<std::shared_mutex>	guard(lock());
			info = own_extension_class(registry(), p_library, p_class, "classdb_register_extension_class_property");
		}
		if (!info)
			return;
		// Accessors must be registered before the property that names them. get_method climbs the
		// parents, so inherited ones are accepted, and an empty name means there is no such
		// accessor. The check sits between the two locked sections because get_method takes the
		// lock itself.
		for (const auto &[kind, method] : { std::pair<const char *, const StringName &>{ "setter", p_setter }, { "getter", p_getter } })
			if (!method.is_empty() && !get_method(info, method))
			{
				STANDIN_ERROR(std::string("Invalid ") + kind + " '" + p_class.utf8() + "::" + method.utf8() + "' for property '"
						+ p_property.name.utf8() + "'.");
				return;
			}
		std::unique_lock<std::shared_mutex>	guard(lock());
		ClassPropertyRecord	record;
		static_cast<PropertyRecord &>(record) = p_property;
		record.setter = p_setter;
		record.getter = p_getter;
		info->properties.push_back(record);
	}

	void	ClassDB::register_extension_signal(void *p_library, const StringName &p_class, const SignalRecord &p_signal)
	{
		// Taken exclusively from the start, so that the look-up and the append are one step and
		// the class can't be unregistered in between.
		std::unique_lock<std::shared_mutex>	guard(lock());
		ClassInfo	*info = own_extension_class(registry(), p_library, p_class, "classdb_register_extension_class_signal");
		if (info)
			info->signals.push_back(p_signal);
	}

	void	ClassDB::register_extension_constant(void *p_library, const StringName &p_class, const ConstantRecord &p_constant)
	{
		std::unique_lock<std::shared_mutex>	guard(lock());
		ClassInfo	*info = own_extension_class(registry(), p_library, p_class, "classdb_register_extension_class_integer_constant");
		if (!info)
			return;
		// Duplicates are looked for in this class alone. A constant may therefore repeat a
		// parent's name, and get_constant then finds the derived one.
		for (const ConstantRecord &k : info->constants)
			if (k.name == p_constant.name)
			{
				guard.unlock();
				STANDIN_ERROR("Constant '" + p_class.utf8() + "::" + p_constant.name.utf8() + "' is already registered.");
				return;
			}
		info->constants.push_back(p_constant);
	}

	// Removes one extension class if the library owns it, no registered class derives from it and
	// none of its instances live. A refusal leaves everything as it was and returns false.
	// Children must therefore be unregistered before their parents.
	bool	ClassDB::unregister_extension_class(void *p_library, const StringName &p_name)
	{
		Registry						&r = registry();
		std::unique_lock<std::shared_mutex>	guard(r.lock);
		std::string						refusal;
		const auto						it = r.classes.find(p_name);
		ClassInfo						*info = it == r.classes.end() ? nullptr : it->second;
		if (!info || !info->is_extension || info->library != p_library)
			refusal = "Attempt to unregister unknown extension class '" + p_name.utf8() + "'.";
		else
		{
			for (const auto &other : r.classes)
				if (other.second->parent == info)
				{
					refusal = "Can't unregister class '" + p_name.utf8() + "' while class '" + other.first.utf8() + "' derives from it.";
					break;
				}
			const int64_t	live = info->live_instances.load(std::memory_order_acquire);
			if (refusal.empty() && live > 0)
				refusal = "Can't unregister class '" + p_name.utf8() + "' while " + std::to_string(live) + " instance(s) of it live.";
		}
		if (!refusal.empty())
		{
			guard.unlock();
			STANDIN_ERROR(refusal);
			return false;
		}
		// The record stays allocated and in the order list for those who still hold it. Leaving
		// the map is what frees the name for a new registration.
		info->retired = true;
		r.classes.erase(it);
		std::lock_guard<std::mutex>	virtual_guard(r.virtual_lock);
		// Cached functions lead into the library's code, so none may be kept for a class that has
		// gone. The registry's lock is still held here, which is the nesting order that the other
		// code follows.
		std::erase_if(r.virtuals, [info](const auto &entry) { return entry.first.cls == info; });
		return true;
	}

	// Retires whatever a closing library left registered. Unlike unregister_extension_class it
	// refuses nothing: live instances and derived classes don't stop it. The names are gathered
	// under the lock and reported after its release.
	void	ClassDB::retire_library(void *p_library)
	{
		std::vector<StringName>	left;
		{
			Registry						&r = registry();
			std::unique_lock<std::shared_mutex>	guard(r.lock);
			for (auto it = r.classes.begin(); it != r.classes.end();)
				if (it->second->is_extension && it->second->library == p_library)
				{
					it->second->retired = true;
					// The name is copied before the erase destroys the map entry. erase returns
					// the next iterator, so the loop doesn't advance a dead one.
					left.push_back(it->first);
					it = r.classes.erase(it);
				}
				else
					++it;
			std::lock_guard<std::mutex>	virtual_guard(r.virtual_lock);
			// Reading the library through the key works even for the classes just retired, because
			// their records are not deleted.
			std::erase_if(r.virtuals, [p_library](const auto &entry) { return entry.first.cls->library == p_library; });
		}
		for (const StringName &name : left)
			STANDIN_ERROR("Extension closed with class '" + name.utf8() + "' still registered; the class is retired.");
	}
}
