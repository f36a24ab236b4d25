// A callable passed down a call and used only during it, without a copy or an allocation (a
// std::function holding a lambda with more than two references allocates).
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

template <class Signature> class FunctionRef;

template <class R, class... Args> class FunctionRef<R(Args...)>
{
public:
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
             std::is_invocable_r_v<R, F &, Args...>) FunctionRef(F &&Callable)
    noexcept
        : m_object(const_cast<void *>(static_cast<const void *>(std::addressof(Callable)))),
          m_call([](void *Object, Args... A) -> R {
              return (*static_cast<std::remove_reference_t<F> *>(Object))(std::forward<Args>(A)...);
          })
    {}

    R operator()(Args... A) const { return m_call(m_object, std::forward<Args>(A)...); }

private:
    void *m_object;
    R (*m_call)(void *, Args...);
};
